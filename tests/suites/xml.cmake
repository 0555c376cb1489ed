# The XML reader and writer.

qorva_test(XmlReaderTests LABEL xml LIBS QorvaNet SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Soap/SoapXmlInDocumentTests.cpp)

qorva_test(XmlWriterTests LABEL xml LIBS QorvaNet SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Soap/SoapXmlOutDocumentTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/XmlArtifacts.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/Subprocess.cpp)
