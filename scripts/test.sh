#!/usr/bin/env bash
# Installs what is missing, builds, starts PostgreSQL on loopback and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
eval "$(scripts/start-postgres.sh)"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j 2 --timeout 300
