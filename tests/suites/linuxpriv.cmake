# The recorded host the back-end tests share, and sudo and su on Linux hosts (the Linux
# back-end's privilege steps, against the real sudo and su of this machine).

qorva_test(RecordedHostTests LABEL linuxpriv LIBS QorvaCollecting qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Support/RecordedHostTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/RecordedHost.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/RecordedHostFolder.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestCollector.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestTargets.cpp)

qorva_test(LinuxPrivilegeTests LABEL linuxpriv LIBS QorvaCollecting qorva_test_support util SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxPrivilegeTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/RecordedHost.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/RecordedHostFolder.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/SudoUser.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestCollector.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestTargets.cpp)
