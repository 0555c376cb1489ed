# The shared process state and the console message tables.

qorva_test(MessageTableTests LABEL state LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/OS/Linux/MessageTableTests.cpp)

# Each fill of a console string in the program's sources against the fields of that string.
qorva_test(ConsoleStringCallSiteTests LABEL state LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/OS/Linux/ConsoleStringCallSiteTests.cpp)

# The shared state reads the process's own switches: these tests start the probe with chosen
# arguments and read back what the state made of them.
add_executable(StaticStateProbe ${PROJECT_SOURCE_DIR}/tests/Core/Framework/StaticStateProbe.cpp)
target_include_directories(StaticStateProbe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(StaticStateProbe PRIVATE QorvaNet Threads::Threads)

qorva_test(StaticStateTests LABEL state LIBS QorvaNet qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Framework/StaticStateServiceTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Framework/StaticStateSwitchTests.cpp)
target_compile_definitions(StaticStateTests PRIVATE QORVA_STATE_PROBE="$<TARGET_FILE:StaticStateProbe>")
add_dependencies(StaticStateTests StaticStateProbe)
