# Pure parsers of the HP-UX 11.31 back-end (the disk listing, scsimgr and vgdisplay texts of
# discovery, the sampler's results file, swapinfo, swlist and the shell's job answers) and of
# the older Linux /proc statistics back-ends (/proc/stats, /proc/partitions, /proc/diskstats).

qorva_test(HpUxParseTests LABEL hpux LIBS QorvaCollecting SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/HpUx/Parse/HpUxDiscoveryParseTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/HpUx/Parse/HpUxPollInventoryParseTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/Parse/OlderProcStatsTests.cpp)

# The HP-UX 11.31 back-end over recorded hosts: discovery, inventory, polls and clean-up.
qorva_test(HpUxBackEndTests LABEL hpux LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/HpUx/HpUx11_3DiscoveryTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/HpUx/HpUx11_3PollTests.cpp)

# The older /proc Linux back-ends over recorded 2.4-era files and this machine's /proc.
qorva_test(OlderProcStatsBackEndTests LABEL hpux LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/OlderProcStatsBackEndTests.cpp)

# The HP-UX 11.31 back-end on a real dash on a pseudo-terminal with HP-UX stub programs.
qorva_test(HpUxDashTests LABEL hpux LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/HpUx/HpUxDashTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/HpUx/HpUxStubs.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/PtyShellHost.cpp)

# The end of the sampler loops' jobs (HP-UX's and Solaris's) in each POSIX shell a session runs in.
qorva_test(LoopEndTests LABEL hpux LIBS QorvaCollecting qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/LoopEndTests.cpp)

# When a given-up loop (HP-UX's sampler, Solaris's iostat and vmstat) is tried again.
qorva_test(LoopRetryTests LABEL hpux LIBS QorvaCollecting SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/LoopRetryTests.cpp)
