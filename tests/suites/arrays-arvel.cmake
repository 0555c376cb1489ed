# The Arvel array target against the stand-in array (tests/Support/servers/arvel_array.py over
# HTTPS with the run's test certificates).

set(QORVA_ARRAY_TEST_SUPPORT
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Arrays/ArrayTestSupport.cpp)

qorva_test(ArvelTargetTests LABEL arrays-arvel LIBS QorvaArrays qorva_test_support qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Arrays/ArvelTargetTests.cpp
  ${QORVA_ARRAY_TEST_SUPPORT})

# The Arvel target against error pages of any size or without end
# (tests/Support/servers/flood_server.py), and the server name it sends.
qorva_test(ArvelBoundsTests LABEL arrays-arvel LIBS QorvaArrays qorva_test_support qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Arrays/ArvelBoundsTests.cpp
  ${QORVA_ARRAY_TEST_SUPPORT}
  ${PROJECT_SOURCE_DIR}/tests/Support/SmallQuarantine.cpp)

# The Arvel target under the array benchmarks' own manager (bench/ArrayBench.h).
qorva_test(ArvelBenchManagerTests LABEL arrays-arvel LIBS QorvaArrays qorva_test_support qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Arrays/ArvelBenchManagerTests.cpp
  ${QORVA_ARRAY_TEST_SUPPORT})
target_include_directories(ArvelBenchManagerTests PRIVATE ${PROJECT_SOURCE_DIR}/bench)
