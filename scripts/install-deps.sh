#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the system needs.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-serialport-dev libqt6sql6-sqlite libqt6sql6-psql
  libcrypto++-dev libgtest-dev googletest
  postgresql postgresql-contrib libpq-dev libsqlite3-dev
  clang libclang-rt-14-dev clang-format
  xvfb alsa-utils procps
  ssl-cert systemd lintian desktop-file-utils
  libzip-dev libcurl4-openssl-dev python3-pyftpdlib python3-openssl xorriso zip
  libxlsxwriter-dev poppler-utils unzip 7zip
  qt6-httpserver-dev qt6-websockets-dev chromium chromium-driver python3-selenium
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
