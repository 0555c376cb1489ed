# Directories and paths, local and remote shell access, the host description and terminal echo.

qorva_test(DirectoryTests LABEL shell LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/IO/DirectoryTests.cpp)

qorva_test(LocalShellTests LABEL shell LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/OS/Linux/LocalShellTests.cpp)

qorva_test(RemoteShellTests LABEL shell LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/OS/Linux/RemoteShellTests.cpp)

qorva_test(RemoteShellSessionTests LABEL shell LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/OS/Linux/RemoteShellSessionTests.cpp)

qorva_test(ChildProcessGroupsTests LABEL shell LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/OS/Linux/ChildProcessGroupsTests.cpp)

qorva_test(ExitKeeperTests LABEL shell LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/OS/Linux/ExitKeeperTests.cpp)
# The keeper under command lines and environments of the test's choosing: the probe has nothing
# but a keeper.
add_executable(ExitKeeperProbe ${PROJECT_SOURCE_DIR}/tests/Core/OS/Linux/ExitKeeperProbe.cpp)
target_link_libraries(ExitKeeperProbe PRIVATE QorvaCore)
target_compile_definitions(ExitKeeperTests PRIVATE QORVA_EXIT_KEEPER_PROBE="$<TARGET_FILE:ExitKeeperProbe>")
add_dependencies(ExitKeeperTests ExitKeeperProbe)

qorva_test(TerminalTests LABEL shell LIBS QorvaCore qorva_test_support util SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/OS/Linux/TerminalTests.cpp)

qorva_test(PlatformInfoTests LABEL shell LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/OS/PlatformInfoTests.cpp)

qorva_test(ErrorFileSweepTests LABEL shell LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/OS/Linux/ErrorFileSweepTests.cpp)
