# The timed collection session in-process: the application object with a test target polled by
# hand, the real log writer, the session clock moved by the test and the outside log reader.
qorva_test(SessionTests LABEL session LIBS QorvaApp qorva_test_support qorva_test_targets
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/SessionTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/SessionRig.cpp)

# The real program on a pseudo-terminal with a host behind the loopback sshd; each run waits for
# the second poll (two minutes), so they run beside the other tests.
qorva_test(SessionProgramTests LABEL session LIBS qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/SessionProgramTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/CollectorProgram.cpp)
target_compile_definitions(SessionProgramTests PRIVATE QORVA_PROGRAM="$<TARGET_FILE:brenvale>"
  QORVA_SESSION_TESTS_ROOT="${PROJECT_SOURCE_DIR}/tests")
add_dependencies(SessionProgramTests brenvale)
