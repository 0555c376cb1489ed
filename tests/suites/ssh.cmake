# Remote Unix hosts over ssh: the command line, the typed and the scripted login, the shell
# preparation, a lost session, the reconnection and the close, against the loopback sshd.

# The start short of descriptors runs in the normal tree only: the sanitizers' own runtime needs
# descriptors of its own (see modes.cmake).
set(QORVA_SHELL_REDIRECTOR_FILTER "*")
if(QORVA_SANITIZE OR QORVA_TSAN)
  set(QORVA_SHELL_REDIRECTOR_FILTER "-SshTargetTest.AStartShortOfDescriptorsNamesTheOpenFileLimitAndLeaksNothing")
endif()
qorva_test(ShellRedirectorTests LABEL ssh FILTER "${QORVA_SHELL_REDIRECTOR_FILTER}" LIBS QorvaCollecting qorva_test_support util qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Unix/ShellRedirectorTests.cpp)

# A whole session under each login shell (bash, dash, ksh93, mksh, tcsh, zsh) on this machine and
# on the Solaris and HP-UX stub hosts behind the loopback sshd.
qorva_test(LoginShellSessionTests LABEL ssh LIBS QorvaCollecting qorva_test_support qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Unix/LoginShellSessionTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/HpUx/HpUxStubs.cpp)
target_compile_definitions(LoginShellSessionTests PRIVATE
  QORVA_TESTS_ROOT="${PROJECT_SOURCE_DIR}/tests")
