# The test peers themselves: a real sshd, certificates made with the openssl command, and
# Python loopback servers started as child processes.
qorva_test(peer_self_tests LABEL peers LIBS qorva_test_support
  SOURCES ${PROJECT_SOURCE_DIR}/tests/Support/PeerSelfTests.cpp)
