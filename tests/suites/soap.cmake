# The service's XML vocabulary: request envelopes, replies, data records, meta tag and
# configuration, written and read back.
qorva_test(SoapBindingTypesTests LABEL soap LIBS QorvaNet
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/VmSoap/ServiceMessageTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/VmSoap/DataRecordTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/VmSoap/MetaTagTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/VmSoap/ConfigurationTests.cpp)

# SOAP calls over HTTPS against a loopback stand-in of the collection web service.
qorva_test(SoapOperationTests LABEL soap LIBS QorvaNet qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/VmSoap/SoapXmlBaseOperationTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/VmSoap/OperationTests.cpp)
