# Helpers shared by every module's CMakeLists.txt.

# One precompiled header for every test program: GoogleTest and the standard
# headers most tests use, parsed once instead of once per test source. It is
# made by an executable because test programs are position-independent
# executables, and a header precompiled for a library would not fit them.
add_executable(vlm_test_pch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
target_link_libraries(vlm_test_pch PRIVATE GTest::gtest GTest::gtest_main)
target_precompile_headers(vlm_test_pch PRIVATE
  <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <filesystem> <functional> <limits> <map>
  <memory> <numbers> <optional> <random> <string> <thread> <vector>)

# vlm_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest program; its tests are registered with CTest one by one.
function(vlm_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_precompile_headers(${name} REUSE_FROM vlm_test_pch)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;VLM_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# vlm_add_benchmark(NAME SOURCES a.cpp LIBS lib1)
function(vlm_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
