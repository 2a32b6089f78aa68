# keycam's dependencies for the Linux package's executable: FFmpeg is the
# static build of scripts/build-ffmpeg.sh linux (with OpenSSL's static
# libraries for HTTPS) and the C++ runtime is linked in, so the executable
# needs nothing but glibc. The header-only libraries are Debian's own.
#   cmake -S . -B build-linux-static -DKEYCAM_FFMPEG_STATIC_DIR=build-linux-static/ffmpeg

if(NOT EXISTS "${KEYCAM_FFMPEG_STATIC_DIR}/lib/pkgconfig/libavformat.pc")
  message(FATAL_ERROR "KEYCAM_FFMPEG_STATIC_DIR has no FFmpeg: '${KEYCAM_FFMPEG_STATIC_DIR}'")
endif()

find_package(nlohmann_json 3.11 REQUIRED)

# Static libraries: their private dependencies (OpenSSL, libm, ...) have to be
# named as well. OpenSSL's static libraries are found beside its shared ones.
find_package(PkgConfig REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${KEYCAM_FFMPEG_STATIC_DIR}/lib/pkgconfig)
pkg_check_modules(FFMPEG_STATIC REQUIRED libavformat libavcodec libavfilter libswscale libavutil)
set(ffmpeg_static_flags "")
foreach(flag ${FFMPEG_STATIC_STATIC_LDFLAGS})
  # Debian's OpenSSL and libatomic come as static libraries too: take those.
  if(flag MATCHES "^-l(ssl|crypto|atomic)$")
    set(flag "-l:lib${CMAKE_MATCH_1}.a")
  endif()
  list(APPEND ffmpeg_static_flags ${flag})
endforeach()
add_library(keycam_ffmpeg_static INTERFACE)
target_include_directories(keycam_ffmpeg_static SYSTEM INTERFACE ${FFMPEG_STATIC_STATIC_INCLUDE_DIRS})
target_link_libraries(keycam_ffmpeg_static INTERFACE ${ffmpeg_static_flags})
add_library(PkgConfig::FFMPEG ALIAS keycam_ffmpeg_static)

# The C++ runtime inside the executable; and no library named that nothing uses
# (libdl and libpthread are part of glibc's libc since 2.34).
add_link_options(-static-libstdc++ -static-libgcc -Wl,--as-needed)

# Functions the executable carries itself, for glibc 2.35.
set(KEYCAM_EXECUTABLE_EXTRA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/glibc_2_35.c)
