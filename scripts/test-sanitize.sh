#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer into a build
# folder of its own and runs the unit and database tests there (PostgreSQL on loopback
# as in scripts/test.sh). The other kinds (process, window) start programs and
# windows whose timing the sanitizers slow down too much to be worth their time in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${SANITIZE_BUILD_DIR:-build-sanitize}
scripts/build.sh -DPORVALI_SANITIZE=ON
eval "$(scripts/start-postgres.sh)"
# Any finding fails its test: UBSan stops at the first one (-fno-sanitize-recover).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
ctest --test-dir "$BUILD_DIR" -L '^(unit|database)$' --output-on-failure -j 2 --timeout 300
