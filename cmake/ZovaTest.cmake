# zova_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest binary; its cases are found when CTest runs, so a build stays quick.
# Test files go below the build tree. The bundle needs no setting: a test binary that is not
# installed finds the source tree's resources/ itself. (gtest_discover_tests of CMake 3.25
# passes only the first entry of a list-valued ENVIRONMENT on, so keep it to one variable.)
include(GoogleTest)
function(zova_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/PrivateStateDirs.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/tmp")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "TMPDIR=${CMAKE_BINARY_DIR}/tmp" TIMEOUT 300)
endfunction()
