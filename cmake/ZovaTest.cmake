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

# The guest's firmware bundle in DIR: the project's resources with smaller images of the same
# versions (every 32 bytes of main firmware and every EEPROM byte is a USB transfer through an
# emulated machine). The QEMU guest carries it, and its recordings replay only against it, so
# both make it here, from one place.
function(zova_add_guest_bundle dir comment)
  file(GLOB_RECURSE resource_files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/*")
  add_custom_command(
    OUTPUT "${dir}/VIDEO.bin" "${dir}/EEPROM.bin" "${dir}/VIDEOBLE.bin"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${dir}"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${CMAKE_SOURCE_DIR}/resources" "${dir}"
    COMMAND zova-make-samples --out "${dir}" --only video --only eeprom --only ble
            --video-size 4096 --eeprom-size 0x122 --ble-size 1024
    DEPENDS zova-make-samples ${resource_files}
    COMMENT "${comment}"
    VERBATIM)
endfunction()
