# Linux block devices, the per-disk counter poll and the sysstat device table, over recorded
# hosts, this machine's /sys and loop devices.

qorva_test(LinuxDiskTests LABEL linuxdisk LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/SysBlockDeviceTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxDiskPollTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/RateWindowTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/IOConfTests.cpp)

# Each attaches loop devices of its own to this machine: never two at once, so no test meets
# another's device appearing or going, nor contends with it for the first free device number.
qorva_test(LoopDevicePollTests LABEL linuxdisk RESOURCE_LOCK loop-devices LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LoopDevicePollTests.cpp)
