# keycam_pugixml, the XML reader of the ONVIF code. The Linux development
# build links Debian's libpugixml-dev; the packaged builds compile pugixml's
# source from Debian's source package (scripts/fetch-debian-source.sh pugixml,
# which the build scripts run), so that every package carries the same version.
set(KEYCAM_PUGIXML_SOURCE_DIR "" CACHE PATH "pugixml's unpacked Debian source package, for the packaged builds")
if(KEYCAM_PUGIXML_SOURCE_DIR)
  if(NOT EXISTS ${KEYCAM_PUGIXML_SOURCE_DIR}/src/pugixml.cpp)
    message(FATAL_ERROR "KEYCAM_PUGIXML_SOURCE_DIR has no src/pugixml.cpp: '${KEYCAM_PUGIXML_SOURCE_DIR}'")
  endif()
  add_library(keycam_pugixml STATIC ${KEYCAM_PUGIXML_SOURCE_DIR}/src/pugixml.cpp)
  target_include_directories(keycam_pugixml SYSTEM PUBLIC ${KEYCAM_PUGIXML_SOURCE_DIR}/src)
else()
  find_package(pugixml 1.11 REQUIRED)
  add_library(keycam_pugixml INTERFACE)
  target_link_libraries(keycam_pugixml INTERFACE pugixml::pugixml)
endif()
