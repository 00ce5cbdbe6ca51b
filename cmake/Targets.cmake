# Helpers used by every directory.
#
# tam_compile_as_test(target): the test program compiles with GoogleTest's
# precompiled header (tests/CMakeLists.txt) where the build has one, and its
# files in one unit (a unity build), which halves the compile time of a test
# program of several files. File-local helpers of one program's files then
# share a unit: give them distinct names.
# The header holds only where the macros it was built with are defined alike:
# -pthread (GTK's flags bring it to some programs) is given to all of them.
function(tam_compile_as_test target)
  if(NOT WIN32)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-pthread>)
  endif()
  if(TARGET tam_test_pch AND NOT target STREQUAL "tam_test_pch")
    target_precompile_headers(${target} REUSE_FROM tam_test_pch)
    # A fixture in an anonymous namespace of a file included into the unit
    # is not shared with any other unit: the warning for headers does not apply.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()

# tam_add_test(NAME n SOURCES ... [LIBS ...] [LABELS ...] [ENV k=v ...] [SHIPPED])
#   A GoogleTest program registered with CTest. Windows programs run under the
#   emulator set by the toolchain (Wine in a private prefix).
#   SHIPPED: the program loads a shipped library (not its test build). With
#   TAM_SHIPPED_TESTS_ONLY only these are built and registered; the others are
#   left out of the build (their targets still exist for target_* calls).
#   On Windows x86 every suite goes into one runner program instead (see
#   tam_add_win32_runner): each Wine process there costs a lot of start-up time
#   where i386 programs run emulated. The suite is then an object library of the
#   same name, so target_* calls on it still work.
function(tam_add_test)
  cmake_parse_arguments(T "SHIPPED" "NAME;TIMEOUT;WORKING_DIRECTORY" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(TAM_TARGET_WIN32)
    add_library(${T_NAME} OBJECT ${T_SOURCES})
    target_link_libraries(${T_NAME} PUBLIC ${T_LIBS} GTest::gmock GTest::gtest tam_warnings Threads::Threads)
    tam_compile_as_test(${T_NAME})
    set_property(GLOBAL APPEND PROPERTY TAM_WIN32_SUITES ${T_NAME})
    return()
  endif()
  set(left_out "")
  if(TAM_SHIPPED_TESTS_ONLY AND NOT T_SHIPPED)
    set(left_out EXCLUDE_FROM_ALL)
  endif()
  add_executable(${T_NAME} ${left_out} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main tam_warnings Threads::Threads)
  tam_compile_as_test(${T_NAME})
  if(left_out)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  if(T_ENV)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()

# tam_add_win32_runner(): the one test program of the Windows x86 build, made of
# every suite that tam_add_test collected; it runs from the folder the add-in
# DLLs are built into (CMAKE_RUNTIME_OUTPUT_DIRECTORY).
function(tam_add_win32_runner)
  get_property(suites GLOBAL PROPERTY TAM_WIN32_SUITES)
  if(NOT suites)
    return()
  endif()
  set(main ${CMAKE_BINARY_DIR}/tam_win32_tests_main.cpp)
  file(WRITE ${main} "// Every suite of the Windows x86 build in one program.\n")
  # Object libraries hand their objects only to a direct linker: the runner
  # links those its suites use (resources, for instance) itself.
  set(objects ${suites})
  foreach(suite ${suites})
    get_target_property(libs ${suite} LINK_LIBRARIES)
    foreach(lib ${libs})
      if(TARGET ${lib})
        get_target_property(type ${lib} TYPE)
        if(type STREQUAL "OBJECT_LIBRARY")
          list(APPEND objects ${lib})
        endif()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES objects)
  add_executable(tam_win32_tests ${main})
  target_link_libraries(tam_win32_tests PRIVATE ${objects} GTest::gtest_main)
  # Inside the test rig when there is one (simulators beside Wine, a network
  # of its own).
  set(run ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tam_win32_tests>)
  get_property(rig GLOBAL PROPERTY TAM_WIN32_RUNNER_RIG)
  if(rig AND TARGET tam_native_tools)
    add_dependencies(tam_win32_tests tam_native_tools)
    list(PREPEND run ${rig})
  endif()
  # The text exchange windows run in a program of their own, with a shorter
  # limit: their server's sockets are where Wine's i386 half under qemu-user
  # most often stalls or crashes. The rig runs the tests such a run did not
  # pass again (--rerun-emulated); a run that still ends at the limit is run
  # again by the test command (scripts/test.sh) without holding up the other
  # suites.
  add_test(NAME tam_win32_tests COMMAND ${run} --gtest_filter=-TextExchangeUi.*
    WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  add_test(NAME tam_win32_text_exchange_ui COMMAND ${run} --gtest_filter=TextExchangeUi.*
    WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  # Under a Russian locale: Wine's ANSI code page is then 1251, as on the
  # users' machines (Daskor.exe's end-to-end test runs under an English one).
  # Screenshots of the user-interface suites go to artifacts/. Their windows
  # share Wine's one desktop with the other window tests: which window is in
  # front and gets the keys is theirs only while no other of them runs.
  set_tests_properties(tam_win32_tests tam_win32_text_exchange_ui PROPERTIES RESOURCE_LOCK wine_desktop
    ENVIRONMENT "LC_ALL=ru_RU.UTF-8;TAM_ARTIFACTS=Z:${PROJECT_SOURCE_DIR}/artifacts")
  set_tests_properties(tam_win32_tests PROPERTIES TIMEOUT 1800)
  set_tests_properties(tam_win32_text_exchange_ui PROPERTIES TIMEOUT 600)
endfunction()

# tam_add_bench(NAME n SOURCES ... [LIBS ...]): Google Benchmark program (built in CI, not timed there).
function(tam_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TAM_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark tam_warnings Threads::Threads)
endfunction()

# tam_add_fuzzer(NAME n SOURCES ... [LIBS ...]): libFuzzer target, run briefly by CI on fuzz/corpus/<n>.
# Its harness and the libraries it links are compiled alike, with coverage
# hooks, ASan and UBSan (cmake/Platform.cmake); its link adds libFuzzer.
function(tam_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TAM_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} tam_warnings)
  # The test script runs every program in this folder on fuzz/corpus/<name>.
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  # `tam_fuzzers` builds every fuzzer and nothing else.
  if(NOT TARGET tam_fuzzers)
    add_custom_target(tam_fuzzers)
  endif()
  add_dependencies(tam_fuzzers ${F_NAME})
endfunction()

# tam_export_only(target exports-file): on Linux a version script keeps every
# symbol local except the listed ones; on Windows only dllexport'ed functions leave.
function(tam_export_only target mapfile)
  if(NOT WIN32)
    target_link_options(${target} PRIVATE "-Wl,--version-script=${mapfile}" -Wl,--exclude-libs,ALL -Wl,--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${mapfile})
  endif()
endfunction()
