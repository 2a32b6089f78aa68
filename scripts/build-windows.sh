#!/usr/bin/env bash
# Cross-builds keycam.exe for 64-bit Windows into build-windows/: FFmpeg first
# (once; scripts/build-ffmpeg.sh windows), then keycam.exe, its plugin folder
# build-windows/dev.keycam.camera.sdPlugin, and the helper programs the Linux
# tests start under Wine. Usage: scripts/build-windows.sh [target...]
# With KEYCAM_MACOS_DIR set to a macOS build (scripts/build-macos.sh), the
# target keycam_windows_macos_bundle makes the Windows + macOS plugin folder
# build-windows/windows-macos/dev.keycam.camera.sdPlugin.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-windows
scripts/build-ffmpeg.sh windows "$dir"
scripts/third-party-notice.sh windows "$dir/ffmpeg" "$dir/THIRD-PARTY-NOTICES.txt"
pugixml=$(scripts/fetch-pugixml.sh)
cmake -S . -B "$dir" -DKEYCAM_PUGIXML_SOURCE_DIR="$pugixml" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s -DKEYCAM_FFMPEG_WINDOWS_DIR="$PWD/$dir/ffmpeg" \
  -DKEYCAM_THIRD_PARTY_NOTICE="$PWD/$dir/THIRD-PARTY-NOTICES.txt" -DKEYCAM_MACOS_DIR="${KEYCAM_MACOS_DIR:-}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$dir" -j "${KEYCAM_JOBS:-$(nproc)}" "${targets[@]}"
