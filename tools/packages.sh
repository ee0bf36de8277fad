# Sourced by ./run and ./test: makes sure the Debian packages the project needs are installed.
# As root it installs what is missing; as another user it prints the one command needed.

VALDOR_PACKAGES=(
  cmake g++ make
  qt6-base-dev qt6-base-dev-tools libgl-dev
  fonts-liberation2 fonts-dancingscript
  python3 python3-aiosmtpd
)

valdor_missing_packages() {
  local pkg missing=()
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  printf '%s\n' "${missing[@]}"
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
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
