#!/usr/bin/env bash
# Installs everything keycam needs to build, test and run its demo on Debian 12.
# Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libwebsocketpp-dev libasio-dev nlohmann-json3-dev
  libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libavutil-dev ffmpeg libpugixml-dev
  libgtest-dev libbenchmark-dev zlib1g-dev
  libgstreamer1.0-dev libgstrtspserver-1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  python3 chromium
  # The Windows build (scripts/build-windows.sh) and its tests under Wine; dpkg-dev
  # unpacks Debian's FFmpeg source, nasm assembles its optimised routines.
  mingw-w64 wine wine64 dpkg-dev xz-utils nasm
  # The Linux package's static FFmpeg takes HTTPS from OpenSSL's static libraries,
  # and the HTTPS test camera is built on OpenSSL too.
  libssl-dev
  # Fuzzing: clang with libFuzzer and its sanitizer runtimes.
  clang libclang-rt-14-dev
  # The macOS build (scripts/build-macos.sh): llvm-lipo, llvm-strip (which signs
  # arm64 again), llvm-nm for FFmpeg's configure, llvm-otool and llvm-objdump
  # to look inside. Its compiler, Zig, comes from npm (scripts/setup-macos-toolchain.sh).
  llvm-14
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The machine's own Node.js may not come from Debian; only fall back to Debian's.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if ((${#missing[@]})); then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The browser tests' and the bundle validator's npm packages, pinned by their lock file.
if [ -f "$(dirname "$0")/setup-node.sh" ]; then bash "$(dirname "$0")/setup-node.sh"; fi
