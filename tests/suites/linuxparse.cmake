# Pure parsers and arithmetic of the Linux back-end: sysfs stat lines and block names, the
# sysstat device table, LVM, device-mapper, multipath, Skarnel, iSCSI and scsi_id texts.

qorva_test(LinuxParseTests LABEL linuxparse LIBS QorvaCollecting SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/SysBlockTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/SysstatIoconfTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/VgdisplayListingTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/DeviceMapperListingTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/SkarnelConfigParserTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/SerialSourceTests.cpp)
