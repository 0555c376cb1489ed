# Byte buffers, encodings, local files, switches, conversions, secret text and symmetric crypto.

qorva_test(IoBufferTests LABEL io LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Buffers/BufferTests.cpp)

qorva_test(IoEncodingTests LABEL io LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Encoding/EncodingTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Encoding/ConvertTests.cpp)

qorva_test(IoTextTests LABEL io LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Strings/SentenceTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Strings/SecretTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Xml/XmlAttributeValueStringTests.cpp)

qorva_test(IoFileTests LABEL io LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/IO/FileTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/IO/FileReadAheadTests.cpp)

# The switch tests start this small program with chosen arguments and read what it found.
add_executable(CommandLineProbe ${PROJECT_SOURCE_DIR}/tests/Core/Framework/CommandLineProbe.cpp)
target_link_libraries(CommandLineProbe PRIVATE QorvaCore)

qorva_test(IoProcessTests LABEL io LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Framework/CommandLineTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Framework/ProcessUtilitiesTests.cpp)
target_compile_definitions(IoProcessTests PRIVATE QORVA_SWITCH_PROBE="$<TARGET_FILE:CommandLineProbe>")
add_dependencies(IoProcessTests CommandLineProbe)

qorva_test(IoCryptoTests LABEL io LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Crypto/CryptoTests.cpp)
