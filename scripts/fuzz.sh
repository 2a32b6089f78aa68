#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan + UBSan (build-fuzz) and
# runs each over its seed corpus for a while, all at once. Fails on any
# finding; the input that caused it is left in build-fuzz/ as crash-*, leak-* or timeout-*.
# Usage: scripts/fuzz.sh [seconds per target, default 30] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
targets=("$@")
((${#targets[@]})) || targets=(host_messages command_line settings_crop paths_localizer onvif_answers)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DKEYCAM_SANITIZE=fuzz -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g" \
  -DKEYCAM_TESTS=OFF -DKEYCAM_BENCH=OFF -DKEYCAM_DECK=OFF >/dev/null
cmake --build build-fuzz -j 2 --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The targets run side by side: each gets its seconds of wall time.
run_target() {
  local target="$1" scratch log
  # New inputs go to a scratch folder: the seeds in the repository stay small.
  scratch="$(mktemp -d)"
  log="build-fuzz/fuzz_$target.log"
  local result=0
  build-fuzz/fuzz/"fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/$target-" "$scratch" "fuzz/corpus/$target" >"$log" 2>&1 ||
    result=$?
  rm -rf "$scratch"
  return $result
}
pids=()
for target in "${targets[@]}"; do
  run_target "$target" &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  log="build-fuzz/fuzz_$target.log"
  if wait "${pids[$i]}"; then
    echo "fuzz $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "fuzz $target: FINDING (log: $log)"
    tail -n 60 "$log"
    status=1
  fi
done
exit $status
