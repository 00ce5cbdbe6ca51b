add_library(tam_warnings INTERFACE)
target_compile_options(tam_warnings INTERFACE
  -Wall -Wextra -Werror -Wshadow -Wcast-align -Wno-unused-parameter
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(tam_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
endif()
