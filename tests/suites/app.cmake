# The collector program: the real build/brenvale on a pseudo-terminal in a temporary working
# directory, and the application object in-process (command line, message loop, signal relay,
# console input).
qorva_test(ProgramTests LABEL app LIBS qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/ProgramTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/CollectorProgram.cpp)
target_compile_definitions(ProgramTests PRIVATE QORVA_PROGRAM="$<TARGET_FILE:brenvale>")
add_dependencies(ProgramTests brenvale)

qorva_test(ApplicationTests LABEL app LIBS QorvaApp qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/ArgumentParsingTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/MessageLoopTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/ConsoleInputTests.cpp)

# A crash while the terminal is stopped and a host logs in again: the probe program reconnects its
# ssh host without end under the program's crash handler.
add_executable(ReconnectingHostProbe ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/ReconnectingHostProbe.cpp)
target_link_libraries(ReconnectingHostProbe PRIVATE QorvaApp qorva_test_targets)
qorva_test(CrashDuringReconnectionTests LABEL app LIBS qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/CrashDuringReconnectionTests.cpp)
target_compile_definitions(CrashDuringReconnectionTests PRIVATE
  QORVA_RECONNECTING_PROBE="$<TARGET_FILE:ReconnectingHostProbe>")
add_dependencies(CrashDuringReconnectionTests ReconnectingHostProbe)
