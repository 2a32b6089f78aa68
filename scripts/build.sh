#!/usr/bin/env bash
# Builds one configuration, or only the given targets of it.
# Usage: scripts/build.sh [plain|address|thread] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-plain}"
shift || true
case "$kind" in
  plain) dir=build; sanitize=""; extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  # Sanitizer builds: assertions on, light optimisation, and only what their tests run.
  address) dir=build-asan; sanitize=address ;;
  thread) dir=build-tsan; sanitize=thread ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
if [ -n "$sanitize" ]; then
  extra=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g"
         -DKEYCAM_BENCH=OFF -DKEYCAM_DECK=OFF)
fi
cmake -S . -B "$dir" -DKEYCAM_SANITIZE="$sanitize" "${extra[@]}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
