# One of four targets: Linux x86-64 (main), Linux x86, Windows x86-64, Windows x86.
set(TAM_TARGET_LINUX64 OFF)
set(TAM_TARGET_LINUX32 OFF)
set(TAM_TARGET_WIN64 OFF)
set(TAM_TARGET_WIN32 OFF)
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TAM_TARGET_WIN64 ON)
    set(TAM_TARGET_NAME win64)
  else()
    set(TAM_TARGET_WIN32 ON)
    set(TAM_TARGET_NAME win32)
  endif()
else()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TAM_TARGET_LINUX64 ON)
    set(TAM_TARGET_NAME linux64)
  else()
    set(TAM_TARGET_LINUX32 ON)
    set(TAM_TARGET_NAME linux32)
  endif()
endif()
message(STATUS "Target: ${TAM_TARGET_NAME}")

find_package(Threads REQUIRED)

if(TAM_TARGET_WIN32)
  # The one test program and the DLLs it loads share a folder.
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()

if(WIN32)
  # No runtime DLL next to our libraries and programs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
endif()

# The sanitizer builds exist to run the tests: line tables (-g1) are all their
# reports need, and compile much faster than full debug information.
if(TAM_SANITIZE)
  add_compile_options(-g1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# The fuzz build instruments every unit, not only the harnesses: libFuzzer
# takes its coverage from the code under test (fuzzer-no-link puts the hooks
# in without linking libFuzzer's main), and ASan and UBSan watch that code's
# loads, stores and arithmetic. Only a fuzzer's own link adds libFuzzer
# (tam_add_fuzzer). Any undefined behaviour stops the run as a finding.
if(TAM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz build needs clang (libFuzzer)")
  endif()
  add_compile_options(-g1 -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TAM_TSAN)
  add_compile_options(-g1 -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
