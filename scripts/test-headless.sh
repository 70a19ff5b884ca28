#!/usr/bin/env bash
# Builds the tree without windows (-DPORVALI_GUI=OFF: no Qt Widgets anywhere) into a
# build folder of its own and runs its tests there (PostgreSQL on loopback as in
# scripts/test.sh). Among them headless_links_no_widgets, which fails when a built
# program links Qt Widgets.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${HEADLESS_BUILD_DIR:-build-headless}
scripts/build.sh -DPORVALI_GUI=OFF
eval "$(scripts/start-postgres.sh)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j 2 --timeout 300
