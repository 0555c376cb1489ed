# Remote Unix hosts over ssh: the command line, the typed and the scripted login, the shell
# preparation, a lost session, the reconnection and the close, against the loopback sshd.

qorva_test(ShellRedirectorTests LABEL ssh LIBS QorvaCollecting qorva_test_support util qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Unix/ShellRedirectorTests.cpp)
