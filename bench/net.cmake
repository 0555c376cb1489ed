# Loopback throughput of 1,000 client sockets and TLS handshake rates next to openssl s_time.
qorva_bench(net_loopback SOURCES
  ${PROJECT_SOURCE_DIR}/bench/net_loopback.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestFiles.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/Subprocess.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestCertificates.cpp
  LIBS QorvaNet)
target_include_directories(net_loopback PRIVATE ${PROJECT_SOURCE_DIR}/tests)
