# The timed collection session in-process: the application object with a test target polled by
# hand, the real log writer, the session clock moved by the test and the outside log reader; the
# first poll of a recorded Linux host through the real back-end.
qorva_test(SessionTests LABEL session LIBS QorvaApp qorva_test_support qorva_test_targets qorva_test_hosts
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/SessionTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/FirstPollTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/SessionRig.cpp)

# The replay short of descriptors runs in the normal tree only: the sanitizers' own runtime needs
# descriptors of its own (see modes.cmake).
set(QORVA_SESSION_PROGRAM_FILTER "*")
if(QORVA_SANITIZE OR QORVA_TSAN)
  set(QORVA_SESSION_PROGRAM_FILTER
    "-SessionProgram.AReplayOfAnSshHostShortOfDescriptorsWritesItsLogOrNamesTheLimitBeforeItPolls")
endif()
# The real program on a pseudo-terminal with a host behind the loopback sshd; each run waits for
# the second poll (two minutes), so they run beside the other tests.
qorva_test(SessionProgramTests LABEL session FILTER "${QORVA_SESSION_PROGRAM_FILTER}" LIBS qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/SessionProgramTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/CollectorProgram.cpp)
target_compile_definitions(SessionProgramTests PRIVATE QORVA_PROGRAM="$<TARGET_FILE:brenvale>"
  QORVA_SESSION_TESTS_ROOT="${PROJECT_SOURCE_DIR}/tests")
add_dependencies(SessionProgramTests brenvale)
