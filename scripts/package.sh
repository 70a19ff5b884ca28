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
programs=(Porvali Tessera Pontex Nuntio Snoopra Visoro Startela porvali-db porvali-bus substation-sim porvali_changelog)
cmake --build "$PACKAGE_DIR" -j "${JOBS:-2}" --target "${programs[@]}"
# Only what is installed is built: CPack must not build the tests.
(cd "$PACKAGE_DIR" && cpack -G DEB >&2)
deb=$(ls -t "$PACKAGE_DIR"/porvali_*.deb | head -1)
if command -v lintian >/dev/null; then
  # Errors fail the script; warnings are shown.
  lintian --fail-on error "$deb" >&2
fi
echo "$deb"
