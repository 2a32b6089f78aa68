# Makes the private Wine prefix (only its first start is slow) and starts the
# persistent wineserver the wine tests share; wine.stop ends it.
#   cmake -DWINE=... -DWINESERVER=... -DPREFIX=... -P start_wine.cmake
file(MAKE_DIRECTORY ${PREFIX})
# A server left behind by an interrupted run would refuse a second one.
execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
string(TIMESTAMP begin "%s")
execute_process(COMMAND ${WINE} wineboot --init
  INPUT_FILE /dev/null OUTPUT_FILE ${PREFIX}/wineboot.log ERROR_FILE ${PREFIX}/wineboot.log
  TIMEOUT 500
  RESULT_VARIABLE booted)
string(TIMESTAMP end "%s")
math(EXPR took "${end} - ${begin}")
message(STATUS "Wine prefix ${PREFIX} ready in about ${took} s")
if(NOT booted EQUAL 0)
  message(FATAL_ERROR "wineboot failed (${booted}); see ${PREFIX}/wineboot.log")
endif()
# The server keeps the registry in memory and writes it out only now and then
# and when it ends; a test that copies the prefix reads the files. So the boot
# runs under a server of its own, waited for until it has ended, and the
# shared server starts after that.
execute_process(COMMAND ${WINESERVER} -w TIMEOUT 120)
# Files, not pipes: the server outlives this script, and a pipe it kept would
# hold ctest until its time-out.
execute_process(COMMAND ${WINESERVER} -p
  INPUT_FILE /dev/null OUTPUT_FILE ${PREFIX}/wineserver.log ERROR_FILE ${PREFIX}/wineserver.log
  RESULT_VARIABLE started)
if(NOT started EQUAL 0)
  message(FATAL_ERROR "wineserver -p failed (${started}); see ${PREFIX}/wineserver.log")
endif()
