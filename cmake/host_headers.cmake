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
