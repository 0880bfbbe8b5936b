# Compiler settings shared by every target of the suite.

set(SUITE_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual -Wformat=2
  -Wimplicit-fallthrough)

# gcc 12 reports std::string concatenations in optimised builds as
# overlapping copies (-Wrestrict), wrongly; gcc 13 no longer does.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND SUITE_WARNINGS -Wno-restrict)
endif()

if(SUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(SUITE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "SUITE_FUZZ needs clang (libFuzzer)")
endif()

# On Windows the C and C++ run-time libraries and winpthreads are linked
# into each program and library, so that nothing else needs shipping beside
# them and a program built with another compiler can load the libraries.
if(MINGW)
  add_link_options(-static)
endif()

# suite_warnings(<target>): the warning set, as errors in the test build.
function(suite_warnings target)
  target_compile_options(${target} PRIVATE ${SUITE_WARNINGS})
  if(SUITE_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# suite_add_gtest(<name> SOURCES ... LIBS ...): one GoogleTest program whose
# cases CTest runs one by one. Test programs live in tests/, not bin/.
function(suite_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  suite_warnings(${name})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GoogleTest's macros, as gcc sees them: a name generator's "info"
    # shadows the macro's own, an EXPECT under an "if" looks like a
    # dangling else; and gcc wants every member of a designated initializer.
    target_compile_options(${name} PRIVATE -Wno-shadow -Wno-dangling-else
                                           -Wno-missing-field-initializers)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Listing the cases would start every program under the emulator at
    # build time, and each case would start it once more: one test for each
    # program instead, all its cases in one run.
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  else()
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
      DISCOVERY_TIMEOUT 30
      PROPERTIES TIMEOUT 240)
  endif()
endfunction()

# suite_add_fuzzer(<name> SOURCES ... RUNS <n>): a libFuzzer target built from
# its own copy of the sources it exercises (so they carry coverage), and a short
# bounded run of it registered with CTest.
function(suite_add_fuzzer name)
  cmake_parse_arguments(ARG "" "RUNS" "SOURCES;INCLUDES;LIBS;DEFINES" ${ARGN})
  if(NOT SUITE_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${ARG_INCLUDES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  suite_warnings(${name})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  add_test(NAME ${name}.bounded_run
           COMMAND ${name} -runs=${ARG_RUNS} -seed=1 -max_len=12000)
  set_tests_properties(${name}.bounded_run PROPERTIES TIMEOUT 300)
endfunction()

# suite_c_abi_library(target MAP <version script> EXPORTS <expected list>):
# a shared library with a plain C ABI. Only what the version script names is
# exported, and a test compares the library's dynamic symbols with the list.
function(suite_c_abi_library target)
  cmake_parse_arguments(ARG "" "MAP;EXPORTS" "" ${ARGN})
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 0
    LINK_DEPENDS ${ARG_MAP})
  target_link_options(${target} PRIVATE -Wl,--version-script=${ARG_MAP})
  if(NOT SUITE_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  if(BUILD_TESTING)
    # A Windows library's exports are read from its export table (objdump).
    set(reader)
    if(WIN32)
      set(reader ${CMAKE_OBJDUMP})
    endif()
    add_test(NAME ${target}.exported_symbols
             COMMAND ${PROJECT_SOURCE_DIR}/cmake/check_exports.sh $<TARGET_FILE:${target}> ${ARG_EXPORTS}
                     ${reader})
  endif()
  if(WIN32 AND BUILD_TESTING)
    # Windows finds a program's libraries beside it: the test programs in
    # tests/ get a copy.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${CMAKE_BINARY_DIR}/tests/
      VERBATIM)
  endif()
endfunction()
