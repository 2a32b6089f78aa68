# keycam's dependencies for the Windows cross build. The header-only libraries
# are Debian's own; FFmpeg is the static build of scripts/build-ffmpeg.sh windows.

set(KEYCAM_FFMPEG_WINDOWS_DIR "" CACHE PATH "Prefix of FFmpeg built for Windows (scripts/build-ffmpeg.sh windows)")
if(NOT EXISTS "${KEYCAM_FFMPEG_WINDOWS_DIR}/lib/pkgconfig/libavformat.pc")
  message(FATAL_ERROR "KEYCAM_FFMPEG_WINDOWS_DIR has no FFmpeg: '${KEYCAM_FFMPEG_WINDOWS_DIR}'")
endif()

find_package(Threads REQUIRED)

# Only these folders of the build machine's /usr/include: the whole of it would
# put glibc's headers in front of the Windows ones.
include(${CMAKE_CURRENT_LIST_DIR}/host_headers.cmake)
keycam_cross_header_libraries()

# Static libraries: their private dependencies (the Windows system libraries
# FFmpeg calls) have to be named as well.
find_package(PkgConfig REQUIRED)
set(ENV{PKG_CONFIG_LIBDIR} ${KEYCAM_FFMPEG_WINDOWS_DIR}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
pkg_check_modules(FFMPEG_WINDOWS REQUIRED libavformat libavcodec libavfilter libswscale libavutil)
add_library(keycam_ffmpeg_windows INTERFACE)
target_include_directories(keycam_ffmpeg_windows SYSTEM INTERFACE ${FFMPEG_WINDOWS_STATIC_INCLUDE_DIRS})
target_link_libraries(keycam_ffmpeg_windows INTERFACE ${FFMPEG_WINDOWS_STATIC_LDFLAGS})
add_library(PkgConfig::FFMPEG ALIAS keycam_ffmpeg_windows)
