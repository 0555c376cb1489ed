# The SOAP element base and the generated binding's pattern and type factory.
qorva_test(SoapXmlBindingTests LABEL xml LIBS QorvaNet
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/Core/Net/Soap/SoapXmlElementTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/VmSoap/BindingPatternTests.cpp)
