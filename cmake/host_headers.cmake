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
