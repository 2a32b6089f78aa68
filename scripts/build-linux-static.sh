#!/usr/bin/env bash
# Builds the Linux package's keycam into build-linux-static/: a static, minimal
# FFmpeg first (once; scripts/build-ffmpeg.sh linux), then keycam linked with
# it, with OpenSSL and with the C++ runtime, so that it needs nothing but
# glibc 2.35 or newer; its plugin folder is
# build-linux-static/linux/dev.keycam.camera.sdPlugin.
# The development build (scripts/build.sh) keeps the system's shared FFmpeg.
# Usage: scripts/build-linux-static.sh [target...] (default: the plugin folder)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-linux-static
scripts/build-ffmpeg.sh linux "$dir"
scripts/third-party-notice.sh linux "$dir/ffmpeg" "$dir/THIRD-PARTY-NOTICES.txt"
pugixml=$(scripts/fetch-pugixml.sh)
cmake -S . -B "$dir" -DKEYCAM_PUGIXML_SOURCE_DIR="$pugixml" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s \
  -DKEYCAM_FFMPEG_STATIC_DIR="$PWD/$dir/ffmpeg" -DKEYCAM_THIRD_PARTY_NOTICE="$PWD/$dir/THIRD-PARTY-NOTICES.txt" \
  -DKEYCAM_TESTS=OFF -DKEYCAM_BENCH=OFF -DKEYCAM_DECK=OFF >/dev/null
targets=()
for target in "${@:-keycam_linux_bundle}"; do targets+=(--target "$target"); done
cmake --build "$dir" -j "${KEYCAM_JOBS:-$(nproc)}" "${targets[@]}"
