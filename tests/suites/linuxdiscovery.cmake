# The Linux disk discovery end to end over recorded hosts (device-mapper, LVM, multipath,
# Skarnel, iSCSI, Xen, cciss) and this machine, and the host probe program.

qorva_test(LinuxDiscoveryTests LABEL linuxdiscovery LIBS QorvaCollecting qorva_test_support qorva_test_hosts qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/LinuxDiscoveryTests.cpp)

# build/qorva_hostprobe: discovers this machine or a recorded host and prints its disks and rates.
add_executable(qorva_hostprobe
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/HostProbe.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/RecordedHost.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/RecordedHostFolder.cpp)
target_link_libraries(qorva_hostprobe PRIVATE QorvaCollecting Threads::Threads)
target_include_directories(qorva_hostprobe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
set_target_properties(qorva_hostprobe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(LinuxDiscoveryTests qorva_hostprobe)
target_compile_definitions(LinuxDiscoveryTests PRIVATE QORVA_HOST_PROBE="$<TARGET_FILE:qorva_hostprobe>")
