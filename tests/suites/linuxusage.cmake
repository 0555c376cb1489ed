# Used space of Linux disks, host facts (firmware, virtual machine, ASMLIB) and network
# interfaces with their per-poll rates, over recorded hosts, this machine's df and /sys, and
# interfaces made in the test program's own network namespace.

qorva_test(LinuxHostFactsTests LABEL linuxusage LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxInterfacesTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxHostFactsTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxUsageTests.cpp)

# One program in its own network namespace (entered before main; needs root, as in CI).
qorva_test(LinuxNetNamespaceTests LABEL linuxusage LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxNetNamespaceTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/NetNamespace.cpp)

# The machine sample of a host behind the loopback sshd whose /proc/meminfo hangs for a poll
# (a FIFO bound over it in the server's own mount namespace; needs root, as in CI).
qorva_test(LinuxMachinePollOverSshTests LABEL linuxusage LIBS QorvaCollecting qorva_test_support util qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxMachinePollOverSshTests.cpp)

# Names holding a backspace, a carriage return or "|" beside their plain twin, through the local
# target and the loopback sshd; the program runs itself again in PID, mount, network and UTS
# namespaces of its own (needs root, as in CI).
qorva_test(LinuxNamesOverSshTests LABEL linuxusage LIBS QorvaCollecting qorva_test_support util qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxNamesOverSshTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/NetNamespace.cpp)

# Tools that are missing, refuse or warn, through this machine's runner with a PATH of wrappers.
qorva_test(LinuxToolOutcomeTests LABEL linuxusage LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxToolOutcomeTests.cpp)

# The same tools behind the loopback sshd: the login shell's PATH is the folder of wrappers.
qorva_test(LinuxToolOutcomeOverSshTests LABEL linuxusage LIBS QorvaCollecting qorva_test_support util qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxToolOutcomeOverSshTests.cpp)
