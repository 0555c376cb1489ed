# The collection web-service connection and its session signature, against the stateful
# loopback stand-in of the service (tests/Support/servers/ostiv_service.py).
qorva_test(OstivWebServiceConnectionTests LABEL webservice LIBS QorvaWebServices qorva_test_support qorva_test_targets
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/WebServices/OstivWebServiceConnectionTests.cpp)

# build/qorva_uploadprobe --metafile=FILE [--settest=NAME] [--backoff-scale=F] [--zelvan] ASSET FILE...
add_executable(qorva_uploadprobe ${PROJECT_SOURCE_DIR}/tests/WebServices/UploadProbe.cpp)
target_link_libraries(qorva_uploadprobe PRIVATE QorvaWebServices Threads::Threads)
target_include_directories(qorva_uploadprobe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
set_target_properties(qorva_uploadprobe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The upload-service client against the stateful stand-in (tests/Support/servers/upload_service.py).
qorva_test(UploaderWebServiceTests LABEL upload LIBS QorvaWebServices qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/WebServices/UploaderWebServiceTests.cpp)
# An upload service never reached runs the probe, some of it in a network namespace of its own.
target_compile_definitions(UploaderWebServiceTests PRIVATE QORVA_UPLOAD_PROBE="$<TARGET_FILE:qorva_uploadprobe>")
add_dependencies(UploaderWebServiceTests qorva_uploadprobe)

# The uploader against replies it does not read, of any size or without end
# (tests/Support/servers/flood_server.py), and the server name it sends.
qorva_test(UploaderBoundsTests LABEL upload LIBS QorvaWebServices qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/WebServices/UploaderBoundsTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/SmallQuarantine.cpp)

# The collection web-service connection against error pages of any size or without end, and
# the server name it sends.
qorva_test(OstivWebServiceBoundsTests LABEL webservice LIBS QorvaWebServices qorva_test_support qorva_test_targets
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/WebServices/OstivWebServiceBoundsTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/SmallQuarantine.cpp)
