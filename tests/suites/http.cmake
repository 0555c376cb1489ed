# The HTTP/1.1 client: URLs, cookies, request texts, and sessions against the scripted
# loopback server (plain and TLS).

qorva_test(HttpUnitTests LABEL http LIBS QorvaNet qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/UrlTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpCookieManagerTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpRequestTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpTraceBodyTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/RedirectTrailTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpJsonBodySinkTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpTestSupport.cpp)

qorva_test(HttpSessionTests LABEL http LIBS QorvaNet qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpSessionTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpTlsTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpEngineTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpBodyStreamingTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpTestSupport.cpp)

# A request and its reply judged by their pace, against a loopback peer in step with the session's
# clock.
qorva_test(HttpPaceTests LABEL http LIBS QorvaNet qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpPaceTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpTestSupport.cpp)

# What a session keeps of a body it does not read, the server name it sends, the causes of a
# refused certificate and of a host read another way than written.
qorva_test(HttpCauseTests LABEL http LIBS QorvaNet qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpReplyBoundTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/UrlHostFaultTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpTestSupport.cpp)

# Every reason a server certificate is refused for, with certificates made at test time.
qorva_test(HttpCertificateCauseTests LABEL http LIBS QorvaNet qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpCertificateCauseTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/DatedCertificates.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Net/Http/HttpTestSupport.cpp)
