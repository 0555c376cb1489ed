# Loopback throughput of 1,000 client sockets and TLS handshake rates next to openssl s_time.
qorva_bench(net_loopback SOURCES
  ${PROJECT_SOURCE_DIR}/bench/net_loopback.cpp
  LIBS QorvaNet)
target_link_libraries(net_loopback PRIVATE qorva_bench_support)
target_include_directories(net_loopback PRIVATE ${PROJECT_SOURCE_DIR}/tests)
