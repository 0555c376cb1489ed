# The installed-software inventory of Linux hosts: the stock-package table, packages, Oracle
# count, graphics cards and top processes over recorded hosts and this machine.

qorva_test(LinuxAppFilterTests LABEL linuxsoftware LIBS QorvaCollecting SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxAppFilterTests.cpp)

qorva_test(LinuxInstalledSoftwareTests LABEL linuxsoftware LIBS QorvaCollecting qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxInstalledSoftwareTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/RecordedHost.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/RecordedHostFolder.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestCollector.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestTargets.cpp)
