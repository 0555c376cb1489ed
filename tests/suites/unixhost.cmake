# Unix host targets: discovery, the sudo exchange, polls through a back-end, disk rates, the df
# capacity filler and the local host.

qorva_test(UnixHostTests LABEL unixhost LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Unix/UnixTargetTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Unix/DiskRatesTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/DfCapacityTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LocalLinuxTests.cpp)
