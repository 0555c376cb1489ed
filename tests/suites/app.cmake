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
