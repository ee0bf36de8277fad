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
)

# What ./test needs besides: the desktop file and metadata validators, the Debian package tools
# (dpkg-shlibdeps computes the package's dependencies) and lintian, and an X server for the
# installed program with a tool that lists its windows.
VALDOR_TEST_PACKAGES=(
  desktop-file-utils appstream
  dpkg-dev lintian
  xvfb xauth x11-utils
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

# The benchmarks' mail server (smtp-sink of postfix, installed without configuring a mail
# system), the client they are compared with, the X server they run under, and the X extensions'
# libraries that click the send window as a mouse does (XTest) and watch it from outside (DAMAGE).
# Further packages as arguments (bench/profile's profilers).
valdor_ensure_bench_packages() {
  if [ "$(id -u)" -eq 0 ]; then
    echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
  fi
  valdor_ensure_packages postfix curl xvfb libxtst-dev libxdamage-dev python3-aiosmtpd openssl "$@"
}
