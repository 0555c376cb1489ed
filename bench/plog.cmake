# A session's performance log built by a real writer next to gzip | openssl enc on the same
# document: build/bench/plog_finalize ENTRIES OUT [KEY.pem] [--anon] [--webservice=TEXT] [--tempdir=DIR]
qorva_bench(plog_finalize
  SOURCES
    ${PROJECT_SOURCE_DIR}/bench/plog_finalize.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/InventoryBuilder.cpp
  LIBS QorvaFileFormats)
target_include_directories(plog_finalize PRIVATE ${PROJECT_SOURCE_DIR}/tests)
