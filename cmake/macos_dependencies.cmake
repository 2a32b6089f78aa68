# keycam's dependencies for the macOS cross build (cmake/macos-arm64.cmake,
# cmake/macos-x86_64.cmake): FFmpeg and OpenSSL are the static builds of
# scripts/build-ffmpeg.sh macos-<arch> and scripts/build-openssl.sh; the
# header-only libraries are Debian's own. Zig links its libc++ in, so the
# executable needs nothing but macOS's libSystem.

set(KEYCAM_FFMPEG_MACOS_DIR "" CACHE PATH "Prefix of FFmpeg built for macOS (scripts/build-ffmpeg.sh macos-<arch>)")
set(KEYCAM_OPENSSL_MACOS_DIR "" CACHE PATH "Prefix of OpenSSL built for macOS (scripts/build-openssl.sh)")
foreach(pc ${KEYCAM_FFMPEG_MACOS_DIR}/lib/pkgconfig/libavformat.pc ${KEYCAM_OPENSSL_MACOS_DIR}/lib/pkgconfig/openssl.pc)
  if(NOT EXISTS ${pc})
    message(FATAL_ERROR "${pc} is missing (scripts/build-ffmpeg.sh macos-<arch>)")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/host_headers.cmake)
keycam_cross_header_libraries()

# FFmpeg's HTTPS goes through OpenSSL, which its static libraries name.
keycam_cross_ffmpeg(${KEYCAM_FFMPEG_MACOS_DIR}/lib/pkgconfig ${KEYCAM_OPENSSL_MACOS_DIR}/lib/pkgconfig)
