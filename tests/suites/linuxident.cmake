# Which names lead to which disk on a Linux host and the serial number each disk gets (LVM,
# device-mapper, multipath, the Skarnel driver, iSCSI and scsi_id), over recorded hosts and this
# machine's real shell.

qorva_test(LinuxDiskIdentityTests LABEL linuxident LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxDiskIdentityTests.cpp)
