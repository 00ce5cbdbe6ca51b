# Helpers for add-in libraries built on the framework.
set(TAM_ADDIN_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "Add-in framework sources")

# tam_add_addin(NAME n SOURCES ... [LIBS ...] [MAP exports-map])
#   A shared library that the host loads: the add-in's sources (with its
#   InitAddIns), the three host entry points and the framework. Only the
#   symbols of the map (default: the three entry points) leave the library
#   on Linux; on Windows only the dllexport'ed functions (ADDIN_EXPORT) do.
function(tam_add_addin)
  cmake_parse_arguments(A "" "NAME;MAP" "SOURCES;LIBS" ${ARGN})
  if(NOT A_MAP)
    set(A_MAP ${TAM_ADDIN_DIR}/exports.map)
  endif()
  add_library(${A_NAME} SHARED ${A_SOURCES} ${TAM_ADDIN_DIR}/AddInExports.cpp)
  # Files of the library itself define their interface's export switch before
  # its header: each stays a unit of its own in a unity build.
  set_target_properties(${A_NAME} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${A_NAME} PRIVATE addin ${A_LIBS} tam_warnings)
  tam_export_only(${A_NAME} ${A_MAP})
endfunction()

# tam_check_exports(NAME test TARGET library SYMBOLS ...)
#   A test that the library exports exactly the listed symbols: the dynamic
#   symbol table on Linux (nm -D), the PE export table on Windows (objdump -p).
#   It runs on the build machine, not under the emulator.
function(tam_check_exports)
  cmake_parse_arguments(E "" "NAME;TARGET" "SYMBOLS" ${ARGN})
  if(WIN32)
    set(tool ${CMAKE_OBJDUMP})
    set(kind pe)
  else()
    set(tool ${CMAKE_NM})
    set(kind elf)
  endif()
  string(REPLACE ";" "," expected "${E_SYMBOLS}")
  add_test(NAME ${E_NAME}
    COMMAND ${CMAKE_COMMAND} -DTOOL=${tool} -DKIND=${kind} -DLIB=$<TARGET_FILE:${E_TARGET}>
            -DEXPECTED=${expected} -P ${TAM_ADDIN_DIR}/CheckExports.cmake)
endfunction()
