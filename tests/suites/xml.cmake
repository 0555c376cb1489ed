# The XML reader and writer.

qorva_test(XmlReaderTests LABEL xml LIBS QorvaNet SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Soap/SoapXmlInDocumentTests.cpp)

qorva_test(XmlWriterTests LABEL xml LIBS QorvaNet qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Soap/SoapXmlOutDocumentTests.cpp)
