# cmake -DTOOL=objdump -DLIB=<dll or exe> [-DSYSTEM=a.dll,b.dll,...] -P CheckSystemImports.cmake
# Fails when the file imports a library that is not part of Windows (the
# compiler's run-time libraries must be linked in statically); SYSTEM names
# the libraries allowed instead of the driver's list.
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND ${TOOL} -p ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TOOL} -p ${LIB} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${out}")
if(DEFINED SYSTEM)
  string(REPLACE "," ";" system "${SYSTEM}")
else()
  set(system ADVAPI32.dll CFGMGR32.dll IPHLPAPI.DLL KERNEL32.dll msvcrt.dll SETUPAPI.dll USER32.dll
             WS2_32.dll SHELL32.dll ole32.dll GDI32.dll COMCTL32.dll)
endif()
string(TOLOWER "${system}" system)
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" name "${line}")
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST system)
    message(FATAL_ERROR "${LIB} imports ${name}, which is not a system library")
  endif()
endforeach()
message(STATUS "${LIB} imports only system libraries: ${imports}")
