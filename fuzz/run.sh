#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for a given time, one after the
# other, and prints executions, executions per second, coverage and findings.
#   fuzz/run.sh [SECONDS] [TARGET...]        default 600 seconds, all targets
# Builds the libFuzzer programs with clang into build-fuzz (or $FUZZ_BUILD_DIR).
# Each target's growing corpus and its findings stay under
# <build>/fuzz-work/<target>/; the seeds under fuzz/corpus are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}

subsystems="common;messageserver;fuzz"
[ -f cardserver/CMakeLists.txt ] && subsystems="common;messageserver;database;cardserver;fuzz"
# The physiotherapy program's customer files live with the administration program.
[ -f admin/merge/CMakeLists.txt ] && subsystems="${subsystems%;fuzz};admin;fuzz"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORVALI_FUZZ=ON \
    -DPORVALI_SUBSYSTEMS="$subsystems" "${launcher[@]}" >/dev/null
fi

# Longest input per target (the same as the smoke runs in fuzz/CMakeLists.txt).
declare -A max_len=([ini]=4096 [busline]=4096 [windowmsg]=128 [nuntio]=2048 [stationframe]=512 [reception]=2048 [buscard]=512
  [terapo_namelist]=1024 [terapo_customers]=2600)
targets=("$@")
if ((${#targets[@]} == 0)); then
  for t in ini busline windowmsg nuntio stationframe reception buscard terapo_namelist terapo_customers; do
    grep -q "fuzz_smoke.$t\b" "$build/fuzz/CTestTestfile.cmake" 2>/dev/null && targets+=("$t")
  done
fi
cmake --build "$build" -j "${JOBS:-2}" --target "${targets[@]/#/fuzz_}"

# AddressSanitizer keeps 256 MB of freed memory in quarantine by default, which
# with its size-class caches looks like steady growth over millions of runs.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}
summary=()
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  mkdir -p "$work/corpus" "$work/findings"
  echo "== $t: ${seconds}s"
  log="$work/last-run.log"
  set +e
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$t]:-4096}" \
    -dict="fuzz/dict/$t.dict" -artifact_prefix="$work/findings/" -print_final_stats=1 \
    "$work/corpus" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  stat() { grep -m1 "^stat::$1:" "$log" | awk '{print $2}'; }
  cov=$(grep -oE ' cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 | awk '{print $2 " (features " $4 ")"}')
  edges=$(grep -oE 'Loaded [0-9]+ modules +\(([0-9]+) inline 8-bit counters' "$log" | grep -oE '[0-9]+ inline' | awk '{s+=$1} END {print s}')
  findings=$(find "$work/findings" -type f | wc -l)
  line=$(printf '%-12s exit %-3s runs %-10s exec/s %-7s coverage %s of %s edges  findings %s' \
    "$t" "$rc" "$(stat number_of_executed_units)" "$(stat average_exec_per_sec)" "${cov:-?}" "${edges:-?}" "$findings")
  echo "$line"
  summary+=("$line")
  if ((rc != 0)); then grep -E "ERROR|FUZZ_CHECK|SUMMARY" "$log" | head -5 || true; fi
done
echo
echo "Summary (${seconds}s per target; logs and findings under $build/fuzz-work/):"
printf '%s\n' "${summary[@]}"
