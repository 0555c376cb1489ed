# The performance-log writer and its plain and encrypted files, read back by an outside reader
# (tests/FileFormats/Zelvan/read_plog.py with the openssl command); the full-disk runs on a
# 1 MiB tmpfs in a private mount namespace.

set(QORVA_PLOG_SUPPORT
  ${PROJECT_SOURCE_DIR}/tests/FileFormats/Zelvan/PLogTestSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/InventoryBuilder.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestCollector.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestTargets.cpp)

qorva_test(PLogWriterTests LABEL plog LIBS QorvaFileFormats qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/FileFormats/Zelvan/PLogWriterTests.cpp
  ${QORVA_PLOG_SUPPORT})

qorva_test(PLogDocumentReaderTests LABEL plog LIBS QorvaFileFormats qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/FileFormats/Zelvan/PLogDocumentReaderTests.cpp)

qorva_test(PLogFullDiskTests LABEL plog LIBS QorvaFileFormats qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/FileFormats/Zelvan/PLogFullDiskTests.cpp
  ${QORVA_PLOG_SUPPORT})
