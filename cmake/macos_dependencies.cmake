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

# Static libraries: their private dependencies (OpenSSL) have to be named as well.
find_package(PkgConfig REQUIRED)
set(ENV{PKG_CONFIG_LIBDIR} ${KEYCAM_FFMPEG_MACOS_DIR}/lib/pkgconfig:${KEYCAM_OPENSSL_MACOS_DIR}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
pkg_check_modules(FFMPEG_MACOS REQUIRED libavformat libavcodec libavfilter libswscale libavutil)
add_library(keycam_ffmpeg_macos INTERFACE)
target_include_directories(keycam_ffmpeg_macos SYSTEM INTERFACE ${FFMPEG_MACOS_STATIC_INCLUDE_DIRS})
target_link_libraries(keycam_ffmpeg_macos INTERFACE ${FFMPEG_MACOS_STATIC_LDFLAGS})
add_library(PkgConfig::FFMPEG ALIAS keycam_ffmpeg_macos)
