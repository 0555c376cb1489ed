# Gzip with HMAC of one file, and JSON parsing (and writing) of one document.
qorva_bench(compress_file SOURCES ${PROJECT_SOURCE_DIR}/bench/compress_file.cpp LIBS QorvaCore)
qorva_bench(json_parse SOURCES ${PROJECT_SOURCE_DIR}/bench/json_parse.cpp LIBS QorvaCore)
