# Test peers shared by the suites: a real sshd, certificates made with the
# openssl command, and Python loopback servers started as child processes.
# They stand on the C++ library and POSIX alone, so suites can use them while
# the core is still being built.
if(NOT TARGET qorva_test_support)
  add_library(qorva_test_support STATIC
    ${PROJECT_SOURCE_DIR}/tests/Support/TestFiles.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/Subprocess.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/PtyProcess.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/SshServer.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/TestCertificates.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/PeerProcess.cpp)
  target_include_directories(qorva_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(qorva_test_support PRIVATE
    QORVA_TEST_SUPPORT_DIR="${PROJECT_SOURCE_DIR}/tests/Support")
  target_link_libraries(qorva_test_support PUBLIC Threads::Threads)
endif()

qorva_test(peer_self_tests LABEL peers LIBS qorva_test_support
  SOURCES ${PROJECT_SOURCE_DIR}/tests/Support/PeerSelfTests.cpp)
