# Pure parsers and arithmetic of the Linux back-end: sysfs stat lines and block names, the
# sysstat device table, LVM, device-mapper, multipath, Skarnel, iSCSI and scsi_id texts; CPU,
# memory, hypervisor, host-fact, network, software and disk-usage texts, and the machine and
# interface sample arithmetic.

qorva_test(LinuxParseTests LABEL linuxparse LIBS QorvaCollecting SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/SysBlockTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/SysstatIoconfTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/VgdisplayListingTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/DeviceMapperListingTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/SkarnelConfigParserTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/SerialSourceTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/ScanCursorTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/ProcCpuinfoTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/XenListingTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/VirshListingTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/MachineSampleTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/NetworkInterfaceParseTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/HostFactsParseTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/SoftwareParseTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/DiskUsageParseTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/CLocaleReadingTests.cpp)
