# The Linux disk discovery end to end over recorded hosts (device-mapper, LVM, multipath,
# Skarnel, iSCSI, Xen, cciss) and this machine, and the host probe program.

qorva_test(LinuxDiscoveryTests LABEL linuxdiscovery LIBS QorvaCollecting qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxDiscoveryTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/RecordedHost.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/RecordedHostFolder.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestCollector.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestTargets.cpp)
