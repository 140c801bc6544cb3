# Warnings, sanitizers and the test helper, set once for every target.

add_library(mirvalen_options INTERFACE)
target_compile_options(mirvalen_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wformat=2
  -Wimplicit-fallthrough -Werror=return-type)
# GCC 12 at -O3 (a Release build) reports overlapping copies of some 2^63
# bytes inside std::string where a string follows a literal ("{" + text):
# a false report of that compiler's inlining of the string code, met by
# many projects built with it. The warning stays on for every other
# compiler and every other build type.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(mirvalen_options INTERFACE $<$<CONFIG:Release>:-Wno-restrict>)
endif()
if(MIRVALEN_SANITIZE)
  target_compile_options(mirvalen_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(mirvalen_options INTERFACE -fsanitize=address,undefined)
endif()

# mirvalen_add_test(NAME SOURCES a.cpp b.cpp LIBS lib... [WORKING_DIRECTORY dir])
# Builds one GoogleTest program and registers its cases with CTest.
function(mirvalen_add_test name)
  cmake_parse_arguments(T "" "WORKING_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} mirvalen_test_scratch GTest::gtest GTest::gtest_main
    mirvalen_options)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  # Named by the tests' own names and indices, never by the bytes of their
  # parameters or the compiler's spelling of a type: the same names from
  # every build and compiler.
  gtest_discover_tests(${name} WORKING_DIRECTORY ${T_WORKING_DIRECTORY}
    NO_PRETTY_VALUES NO_PRETTY_TYPES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
