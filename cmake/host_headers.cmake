# keycam_host_headers(<folder> <entry>...): a folder holding only the named
# entries of the build machine's /usr/include, for the cross builds, to which
# the whole of it would bring the build machine's C library headers.
function(keycam_host_headers folder)
  file(MAKE_DIRECTORY ${folder})
  foreach(entry ${ARGN})
    if(NOT EXISTS /usr/include/${entry})
      message(FATAL_ERROR "/usr/include/${entry} is missing (scripts/setup.sh installs it)")
    endif()
    file(CREATE_LINK /usr/include/${entry} ${folder}/${entry} SYMBOLIC)
  endforeach()
endfunction()

# The header-only libraries of the build machine (websocketpp, Asio, nlohmann
# json) for a cross build, and nlohmann json's target, as find_package gives it
# to the native build.
function(keycam_cross_header_libraries)
  set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
  keycam_host_headers(${host_headers} websocketpp asio asio.hpp nlohmann)
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE ${host_headers})
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
  set(host_headers ${host_headers} PARENT_SCOPE)
endfunction()

# keycam_cross_ffmpeg(<pkg-config folder>...): PkgConfig::FFMPEG, as the native
# build has it, from a cross build's own static FFmpeg. Static libraries: their
# private dependencies (system libraries, OpenSSL) have to be named as well.
function(keycam_cross_ffmpeg)
  find_package(PkgConfig REQUIRED)
  list(JOIN ARGN ":" folders)
  set(ENV{PKG_CONFIG_LIBDIR} "${folders}")
  set(ENV{PKG_CONFIG_PATH} "")
  pkg_check_modules(CROSS_FFMPEG REQUIRED libavformat libavcodec libavfilter libswscale libavutil)
  add_library(keycam_ffmpeg_cross INTERFACE)
  target_include_directories(keycam_ffmpeg_cross SYSTEM INTERFACE ${CROSS_FFMPEG_STATIC_INCLUDE_DIRS})
  target_link_libraries(keycam_ffmpeg_cross INTERFACE ${CROSS_FFMPEG_STATIC_LDFLAGS})
  add_library(PkgConfig::FFMPEG ALIAS keycam_ffmpeg_cross)
endfunction()
