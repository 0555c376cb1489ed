# Pure parsers of the Solaris back-end: the storage listings of the disk discovery (df, iostat,
# ZFS, Veritas, path_to_inst, cldevice), the per-poll iostat, dladm and vmstat lines and the
# inventory texts (dladm, kstat, prtconf).

qorva_test(SolarisParseTests LABEL solaris LIBS QorvaCollecting SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Solaris/Parse/SolarisStorageListingTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Solaris/Parse/SolarisPollInventoryParseTests.cpp)

# The Solaris back-end over recorded hosts: discovery, polls and inventory.
qorva_test(SolarisBackEndTests LABEL solaris LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Solaris/SolarisDiscoveryTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Solaris/SolarisPollingTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Solaris/SolarisInventoryTests.cpp)

# The Solaris back-end against a real bash on a pseudo-terminal and behind the loopback sshd,
# with stubs of the Solaris tools first on PATH. The loop-fault table logs in and polls for each
# of its rows: 11 minutes on two cores shared with four busy processes, more beside further load.
qorva_test(SolarisShellTests LABEL solaris TIMEOUT 2700 LIBS QorvaCollecting qorva_test_support qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Solaris/SolarisShellTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/PtyShellHost.cpp)
target_compile_definitions(SolarisShellTests PRIVATE
  QORVA_TESTS_ROOT="${PROJECT_SOURCE_DIR}/tests")
