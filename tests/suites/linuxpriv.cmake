# The recorded host the back-end tests share, and sudo and su on Linux hosts (the Linux
# back-end's privilege steps, against the real sudo and su of this machine).

qorva_test(RecordedHostTests LABEL linuxpriv LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Support/RecordedHostTests.cpp)

qorva_test(LinuxPrivilegeTests LABEL linuxpriv LIBS QorvaCollecting qorva_test_support util qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxPrivilegeTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/SudoUser.cpp)
