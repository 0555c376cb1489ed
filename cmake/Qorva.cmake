# Helpers shared by the source, test and benchmark trees.

# qorva_library(NAME DIRS dir... [EXCLUDE dir...] [LIBS lib...])
# One static library per subsystem, made of every .cpp below its folders, so a new
# source file needs no edit here.
function(qorva_library name)
  cmake_parse_arguments(QL "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS QL_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  foreach(dir IN LISTS QL_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${dir}/")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
  else()
    add_library(${name} INTERFACE)
  endif()
  get_target_property(kind ${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${QL_LIBS})
  else()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${QL_LIBS})
  endif()
endfunction()

# qorva_test(NAME LABEL label LIBS lib... SOURCES file... [TIMEOUT seconds] [RESOURCE_LOCK name])
# One GoogleTest program; every test in it carries the label, so
# `ctest -L label` runs that suite alone. RESOURCE_LOCK: every test of the program holds the
# named CTest lock while it runs, so ctest -j never runs two of them at once, nor a test of
# another program that takes the same name (tests that change the same piece of this machine's
# state, its loop devices say, share one name).
function(qorva_test name)
  cmake_parse_arguments(QT "" "LABEL;TIMEOUT;FILTER;RESOURCE_LOCK" "LIBS;SOURCES" ${ARGN})
  # A test's limit is at least three times the longest any test of the suites took on two cores
  # loaded with two busy processes besides (about five minutes, a sanitizer build included).
  if(NOT QT_TIMEOUT)
    set(QT_TIMEOUT 900)
  endif()
  add_executable(${name} ${QT_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${QT_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # The tests' variables go through env as the programs' launcher: a semicolon-separated
  # ENVIRONMENT list does not survive the discovery of the tests.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "/usr/bin/env;QORVA_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts;QORVA_TEST_SOURCE=${PROJECT_SOURCE_DIR}/tests;QORVA_BUILD_DIR=${CMAKE_BINARY_DIR}")
  # FILTER: a --gtest_filter expression for the tests registered (all by default).
  if(NOT QT_FILTER)
    set(QT_FILTER "*")
  endif()
  set(locked "")
  if(QT_RESOURCE_LOCK)
    set(locked RESOURCE_LOCK "${QT_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_FILTER "${QT_FILTER}"
    PROPERTIES LABELS "${QT_LABEL}" TIMEOUT ${QT_TIMEOUT} ${locked})
endfunction()

# qorva_bench(NAME SOURCES file... [LIBS lib...] [GBENCH])
# Benchmark programs land in build/bench/.
function(qorva_bench name)
  cmake_parse_arguments(QB "GBENCH" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${QB_SOURCES})
  target_link_libraries(${name} PRIVATE ${QB_LIBS} Threads::Threads)
  # The benchmarks share the test tree's stand-ins (managers, scripted back-ends).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(QB_GBENCH)
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
