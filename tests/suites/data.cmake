# Gzip and zip, RSA keys, signatures and hybrid blocks, and the JSON tree, writer and parser.

set(QORVA_DATA_SUPPORT
  ${PROJECT_SOURCE_DIR}/tests/Support/Subprocess.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestFiles.cpp)

qorva_test(DataCompressionTests LABEL data LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Compression/CompressionTests.cpp
  ${QORVA_DATA_SUPPORT})

qorva_test(DataRsaTests LABEL data LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Crypto/RsaTests.cpp
  ${QORVA_DATA_SUPPORT})

qorva_test(DataJsonTests LABEL data LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Json/JsonWriterTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Json/JsonParserTests.cpp
  ${QORVA_DATA_SUPPORT})
