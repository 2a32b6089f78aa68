# Runs scripts/apt-source-lines.sh on the apt configuration in apt_sources/etc
# (deb822 and one-line files, with entries of other releases, other
# repositories, switched off and commented out) and compares what it writes
# with apt_sources/expected:
#   cmake -DSCRIPT=<apt-source-lines.sh> -DCASES=<apt_sources> -DOUT=<folder> -P check_apt_source_lines.cmake
file(REMOVE_RECURSE "${OUT}")

# The cases name no archive of their own: @ARCHIVE@ stands for the first
# archive of this machine's apt configuration, paths added to tell the
# entries apart.
set(archive "")
file(GLOB machine_sources /etc/apt/sources.list.d/*.sources)
foreach(file ${machine_sources})
  file(STRINGS "${file}" uris REGEX "^URIs:")
  if(uris AND NOT archive)
    list(GET uris 0 first)
    string(REGEX REPLACE "^URIs:[ \t]*([^ \t]+).*" "\\1" archive "${first}")
  endif()
endforeach()
if(NOT archive AND EXISTS /etc/apt/sources.list)
  file(STRINGS /etc/apt/sources.list lines REGEX "^deb[ \t]")
  if(lines)
    list(GET lines 0 first)
    string(REGEX REPLACE "^deb[ \t]+(\\[[^]]*\\][ \t]+)?([^ \t]+).*" "\\2" archive "${first}")
  endif()
endif()
if(NOT archive)
  message(FATAL_ERROR "no archive found in this machine's apt configuration")
endif()
string(REGEX REPLACE "/+$" "" archive "${archive}")
file(GLOB_RECURSE templates RELATIVE "${CASES}" "${CASES}/*")
foreach(name ${templates})
  file(READ "${CASES}/${name}" text)
  string(REPLACE "@ARCHIVE@" "${archive}" text "${text}")
  file(WRITE "${OUT}/cases/${name}" "${text}")
endforeach()
set(CASES "${OUT}/cases")

execute_process(COMMAND ${CMAKE_COMMAND} -E env KEYCAM_APT_ETC=${CASES}/etc KEYCAM_APT_CODENAME=bookworm
                        ${SCRIPT} ${OUT}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "apt-source-lines.sh failed (${status}): ${errors}")
endif()
foreach(name machine.sources machine.list)
  file(READ "${CASES}/expected/${name}" expected)
  file(READ "${OUT}/${name}" written)
  if(NOT written STREQUAL expected)
    message(FATAL_ERROR "${name} differs from apt_sources/expected/${name}:\n${written}")
  endif()
endforeach()

# A machine with no entry of its release: the script says so and fails.
execute_process(COMMAND ${CMAKE_COMMAND} -E env KEYCAM_APT_ETC=${CASES}/etc KEYCAM_APT_CODENAME=buster
                        ${SCRIPT} ${OUT}/none
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status EQUAL 0 OR NOT errors MATCHES "no buster entries")
  message(FATAL_ERROR "no failure without entries of the release (${status}): ${errors}")
endif()
