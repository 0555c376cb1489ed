# CPU, memory and domain inventory of Linux hosts, Xen and KVM hosts with their guests, and the
# machine sample of every poll, against recorded hosts and this machine's own /proc.

qorva_test(LinuxCpuInventoryTests LABEL linuxcpu LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxCpuInventoryTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxMachinePollTests.cpp)

qorva_test(LinuxCpuOverSshTests LABEL linuxcpu LIBS QorvaCollecting qorva_test_support util qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxCpuOverSshTests.cpp)
