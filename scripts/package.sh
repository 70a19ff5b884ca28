#!/usr/bin/env bash
# Builds the Debian package into build-deb/ (or $PACKAGE_DIR) and checks it with
# lintian when it is installed. Prints the package's path as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
PACKAGE_DIR=${PACKAGE_DIR:-build-deb}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# The system folders of a Debian package; the programs under /usr.
cmake -S . -B "$PACKAGE_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_INSTALL_PREFIX=/usr -DPORVALI_SYSCONFDIR=/etc -DPORVALI_SYSTEMD_UNITDIR=/lib/systemd/system >/dev/null
# Only what is installed is built (the install rules name it: porvali_installed),
# the tests and benchmarks are not: CPack itself builds nothing.
cmake --build "$PACKAGE_DIR" -j "${JOBS:-2}" --target porvali_installed porvali_changelog
(cd "$PACKAGE_DIR" && cpack -G DEB >&2)
deb=$(ls -t "$PACKAGE_DIR"/porvali_*.deb | head -1)
if command -v lintian >/dev/null; then
  # Errors fail the script; warnings are shown.
  lintian --fail-on error "$deb" >&2
fi
echo "$deb"
