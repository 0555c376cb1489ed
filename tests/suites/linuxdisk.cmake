# Linux block devices, the per-disk counter poll and the sysstat device table, over recorded
# hosts, this machine's /sys and loop devices.

qorva_test(LinuxDiskTests LABEL linuxdisk LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/SysBlockDeviceTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxDiskPollTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/IOConfTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LoopDevicePollTests.cpp)
