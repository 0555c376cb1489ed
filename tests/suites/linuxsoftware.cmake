# The installed-software inventory of Linux hosts: the stock-package table, packages, Oracle
# count, graphics cards and top processes over recorded hosts and this machine.

qorva_test(LinuxAppFilterTests LABEL linuxsoftware LIBS QorvaCollecting SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxAppFilterTests.cpp)

# The namespace test runs 3,600 cats in its shell: minutes on a loaded machine.
qorva_test(LinuxInstalledSoftwareTests LABEL linuxsoftware TIMEOUT 900 LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxInstalledSoftwareTests.cpp)

# build/qorva_processprobe DIR: the process inventory inside a fresh PID namespace.
add_executable(qorva_processprobe
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/ProcessInventoryProbe.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/RecordedHost.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/RecordedHostFolder.cpp)
target_link_libraries(qorva_processprobe PRIVATE QorvaCollecting Threads::Threads)
target_include_directories(qorva_processprobe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
set_target_properties(qorva_processprobe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(LinuxInstalledSoftwareTests qorva_processprobe)
target_compile_definitions(LinuxInstalledSoftwareTests PRIVATE
  QORVA_PROCESS_PROBE="$<TARGET_FILE:qorva_processprobe>" QORVA_BINARY_DIR="${CMAKE_BINARY_DIR}")

# Over ssh every process costs the remote shell three cats: some minutes on a loaded machine.
qorva_test(LinuxInstalledSoftwareOverSshTests LABEL linuxsoftware TIMEOUT 900 LIBS QorvaCollecting qorva_test_support util qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxInstalledSoftwareOverSshTests.cpp)
