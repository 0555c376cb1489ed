# The collection web-service connection and its session signature, against the stateful
# loopback stand-in of the service (tests/Support/servers/ostiv_service.py).
qorva_test(OstivWebServiceConnectionTests LABEL webservice LIBS QorvaWebServices qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/WebServices/OstivWebServiceConnectionTests.cpp)
