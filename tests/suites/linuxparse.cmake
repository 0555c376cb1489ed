# The pure parsers and sample arithmetic of the Linux back-end: command output and /proc text
# in, plain rows out.
qorva_test(LinuxParseTests LABEL linuxparse LIBS QorvaCollecting SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/ColumnScannerTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/ProcCpuinfoTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/XenListingTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/VirshListingTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/MachineSampleTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/NetworkInterfaceParseTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/HostFactsParseTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/SoftwareParseTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/DiskUsageParseTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/CLocaleReadingTests.cpp)
