# AES-256-CBC file encryption and HMAC-SHA256 throughput next to the openssl command, with peak memory.
qorva_bench(io_crypto_throughput SOURCES ${PROJECT_SOURCE_DIR}/bench/io_crypto_throughput.cpp LIBS QorvaCore)
