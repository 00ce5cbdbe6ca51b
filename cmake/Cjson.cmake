# cJSON for the targets that parse JSON, as the target tam::cjson: Debian's
# library on Linux; on Windows the same release compiled from Debian's source
# package, which the test command unpacks into TAM_CJSON_SOURCE_DIR
# (scripts/lib/packages.sh: tam_fetch_cjson_source).
if(TARGET tam::cjson)
  return()
endif()

if(WIN32)
  set(_cjson_default "$ENV{TAM_CJSON_SOURCE_DIR}")
  if(NOT _cjson_default)
    set(_cjson_default "$ENV{HOME}/.cache/tam/cjson")
  endif()
  set(TAM_CJSON_SOURCE_DIR "${_cjson_default}" CACHE PATH "Folder with cJSON.c and cJSON.h of Debian's cJSON release")
  if(NOT EXISTS "${TAM_CJSON_SOURCE_DIR}/cJSON.c")
    message(FATAL_ERROR "No cJSON sources in ${TAM_CJSON_SOURCE_DIR}: run "
      "'. scripts/lib/packages.sh && tam_fetch_cjson_source ${TAM_CJSON_SOURCE_DIR}' (scripts/test.sh does it)")
  endif()
  # The header is reached as <cjson/cJSON.h>, as with Debian's package.
  set(_cjson_include ${CMAKE_BINARY_DIR}/cjson-include)
  configure_file(${TAM_CJSON_SOURCE_DIR}/cJSON.h ${_cjson_include}/cjson/cJSON.h COPYONLY)
  add_library(tam_cjson STATIC ${TAM_CJSON_SOURCE_DIR}/cJSON.c)
  target_include_directories(tam_cjson SYSTEM PUBLIC ${_cjson_include})
  # Linked statically: no import or export decoration.
  target_compile_definitions(tam_cjson PUBLIC CJSON_HIDE_SYMBOLS)
  set_target_properties(tam_cjson PROPERTIES C_STANDARD 99)
  add_library(tam::cjson ALIAS tam_cjson)
else()
  find_path(CJSON_INCLUDE_DIR cjson/cJSON.h REQUIRED)
  find_library(CJSON_LIBRARY cjson REQUIRED)
  add_library(tam_cjson INTERFACE)
  target_include_directories(tam_cjson SYSTEM INTERFACE ${CJSON_INCLUDE_DIR})
  target_link_libraries(tam_cjson INTERFACE ${CJSON_LIBRARY})
  add_library(tam::cjson ALIAS tam_cjson)
endif()
