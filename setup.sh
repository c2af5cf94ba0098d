#!/usr/bin/env bash
# Installs the Debian packages the project needs. Quiet when all are there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev sqlite3 libsqlite3-dev time
  zlib1g-dev libzip-dev libldap2-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libx11-dev libxtst-dev libxfixes-dev libxrandr-dev xvfb xdotool xdg-utils openbox fluxbox trayer tint2
  slapd ldap-utils zip unzip wrk chromium python3
  clang libclang-rt-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
