# Cross-compiles keycam for macOS on Intel processors with Zig (scripts/build-macos.sh):
#   cmake -S . -B build-macos/x86_64/keycam -DCMAKE_TOOLCHAIN_FILE=cmake/macos-x86_64.cmake \
#         -DKEYCAM_FFMPEG_MACOS_DIR=build-macos/x86_64/ffmpeg -DKEYCAM_OPENSSL_MACOS_DIR=build-macos/x86_64/openssl
set(keycam_macos_arch x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/macos/zig-toolchain.cmake)
