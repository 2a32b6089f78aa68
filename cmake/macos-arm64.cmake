# Cross-compiles keycam for macOS on Apple silicon with Zig (scripts/build-macos.sh):
#   cmake -S . -B build-macos/arm64/keycam -DCMAKE_TOOLCHAIN_FILE=cmake/macos-arm64.cmake \
#         -DKEYCAM_FFMPEG_MACOS_DIR=build-macos/arm64/ffmpeg -DKEYCAM_OPENSSL_MACOS_DIR=build-macos/arm64/openssl
set(keycam_macos_arch arm64)
include(${CMAKE_CURRENT_LIST_DIR}/macos/zig-toolchain.cmake)
