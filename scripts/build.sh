#!/usr/bin/env bash
# Builds one configuration. Usage: scripts/build.sh [plain|address|thread]
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-plain}"
case "$kind" in
  plain) dir=build; sanitize=""; bench=ON ;;
  address) dir=build-asan; sanitize=address; bench=OFF ;;
  thread) dir=build-tsan; sanitize=thread; bench=OFF ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYCAM_SANITIZE="$sanitize" -DKEYCAM_BENCH="$bench" >/dev/null
cmake --build "$dir" -j "$(nproc)"
