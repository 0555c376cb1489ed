# Gzip and zip, RSA keys, signatures and hybrid blocks, and the JSON tree, writer and parser.

qorva_test(DataCompressionTests LABEL data LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Compression/CompressionTests.cpp)

qorva_test(DataRsaTests LABEL data LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Crypto/RsaTests.cpp)

qorva_test(DataJsonTests LABEL data LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Json/JsonWriterTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Json/JsonParserTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Json/JsonMembersTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Json/JsonParsedDocumentTests.cpp)
