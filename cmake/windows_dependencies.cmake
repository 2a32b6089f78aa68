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

keycam_cross_ffmpeg(${KEYCAM_FFMPEG_WINDOWS_DIR}/lib/pkgconfig)
