#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test three ways: optimised,
# AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer; then runs
# each fuzz target briefly. The optimised run also checks keycam.exe,
# cross-built for Windows, under Wine, the Linux package's keycam in a
# folder that holds nothing but glibc, and the macOS keycam and the Windows +
# macOS package as a Mac would read them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export ASAN_OPTIONS="abort_on_error=0:detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# keycam.exe and both packages first: the plain build's wine, package and
# chroot tests use them.
echo "=== windows build ==="
scripts/build-windows.sh
echo "=== packages ==="
scripts/package.sh

status=0
for kind in plain address thread; do
  echo "=== $kind build ==="
  scripts/build.sh "$kind"
  case "$kind" in plain) dir=build ;; address) dir=build-asan ;; thread) dir=build-tsan ;; esac
  echo "=== $kind tests ==="
  if ! ctest --test-dir "$dir" --output-on-failure -j 2; then status=1; fi
done
echo "=== fuzz targets ==="
if ! scripts/fuzz.sh 30; then status=1; fi
exit $status
