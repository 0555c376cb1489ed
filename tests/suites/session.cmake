# The timed collection session in-process: the application object with a test target polled by
# hand, the real log writer, the session clock moved by the test and the outside log reader.
qorva_test(SessionTests LABEL session LIBS QorvaApp qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/SessionTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/SessionRig.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/TestTargets.cpp)
