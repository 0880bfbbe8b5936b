# GoogleTest: the system's package, or, where the system has none for the
# target (a cross build for Windows), built from its sources, as Debian's
# googletest package lays them out in /usr/src/googletest.
find_package(GTest QUIET)
if(NOT GTest_FOUND)
  set(SUITE_GTEST_SOURCE /usr/src/googletest CACHE PATH
      "GoogleTest's sources, built when the system has no GoogleTest for the target")
  if(NOT EXISTS ${SUITE_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest not found, nor its sources in ${SUITE_GTEST_SOURCE} "
                        "(Debian: apt-get install googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${SUITE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest) # GoogleTest 1.11 and later name them themselves
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
include(GoogleTest)
