# TCP client sockets, their I/O threads and the TLS client, against loopback peers.

qorva_test(NetSocketTests LABEL net LIBS QorvaNet qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/SocketTests.cpp)

qorva_test(NetSslTests LABEL net LIBS QorvaNet qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/SslConnectionTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/SslCertificateTests.cpp)
