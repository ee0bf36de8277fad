# Sourced by ./run and ./test: makes sure the Debian packages the project needs are installed.
# As root it installs what is missing; as another user it prints the one command needed.

VALDOR_PACKAGES=(
  cmake g++ make
  qt6-base-dev qt6-base-dev-tools libgl-dev
  fonts-liberation2 fonts-dancingscript
  python3 python3-aiosmtpd openssl
  ca-certificates # the trust store that STARTTLS verifies the mail server against
  qt6-wayland # a Wayland session without X
  pkg-config libxcb1-dev # the window-title test reads titles back from the X server
  libgpgmepp-dev libgpgme-dev gpg # orders encrypted to the firm's OpenPGP key; gpg checks the key at configure time
  qt6-tools-dev qt6-l10n-tools # the Polish translation: CMake's Qt6LinguistTools, lupdate and lrelease
  qt6-translations-l10n # Qt's own Polish, which the Polish build loads
  libgmime-3.0-dev # the firm's importer reads MIME and PGP/MIME mail with GMime (GPGME inside)
)

# What ./test needs besides: the desktop file and metadata validators, the Debian package tools
# (dpkg-shlibdeps computes the package's dependencies) and lintian, an X server for the
# installed program with a tool that lists its windows, and the firm's mail server with Cyrus
# SASL, of which the Postfix test runs a private instance (see valdor_postfix_unconfigured).
VALDOR_TEST_PACKAGES=(
  desktop-file-utils appstream
  dpkg-dev lintian
  xvfb xauth x11-utils
  postfix sasl2-bin libsasl2-modules
  xdg-utils # the desktop's xdg-email, met by the send window on a desktop without a mail program
  dbus-daemon dbus-bin at-spi2-core # a screen reader's bus of the accessibility test's own
  python3-pyatspi # the screen reader that listens on that bus, out of the tested program
  orca # the screen reader itself on that bus, whose debug log says what it would speak
  weston # a Wayland compositor for the platform test, headless
  python3-jsonschema # the firm's machine-readable order checked against docs/order.schema.json
)

valdor_missing_packages() {
  local pkg missing=()
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  # Nothing at all when nothing is missing: an empty line would read as one missing package.
  [ "${#missing[@]}" -eq 0 ] || printf '%s\n' "${missing[@]}"
}

valdor_ensure_packages() {
  local missing
  mapfile -t missing < <(valdor_missing_packages "${VALDOR_PACKAGES[@]}" "$@")
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
}

# The benchmarks' mail servers (smtp-sink of postfix, and a private Postfix with Cyrus SASL and
# a certificate made by openssl for the long link; installed without configuring a mail system),
# the client they are compared with, the X server they run under, and the X extensions'
# libraries that click the send window as a mouse does (XTest) and watch it from outside (DAMAGE).
# Further packages as arguments (bench/profile's profilers).
valdor_ensure_bench_packages() {
  valdor_postfix_unconfigured
  valdor_ensure_packages postfix sasl2-bin libsasl2-modules openssl curl xvfb libxtst-dev libxdamage-dev "$@"
}

# Postfix installed without configuring a mail system of the machine's: the tests and the
# benchmarks run servers of their own, and the machine's own mail stays as it was.
valdor_postfix_unconfigured() {
  if [ "$(id -u)" -eq 0 ]; then
    echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
  fi
}
