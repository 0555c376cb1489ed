# Interactive discovery, the menu and the configuration's save and replay: the real program on a
# pseudo-terminal in a temporary working directory.
# A discovery over ssh may wait on a loaded machine (CollectorProgram::RemotePatience).
# The run short of descriptors runs in the normal tree only: the sanitizers' own runtime needs
# descriptors of its own (see modes.cmake).
set(QORVA_INTERACTIVE_PROGRAM_FILTER "*")
if(QORVA_SANITIZE OR QORVA_TSAN)
  set(QORVA_INTERACTIVE_PROGRAM_FILTER "-InteractiveLocalDisks.ARunShortOfDescriptorsWorksOrNamesTheOpenFileLimit")
endif()
qorva_test(InteractiveProgramTests LABEL interactive TIMEOUT 1200 FILTER "${QORVA_INTERACTIVE_PROGRAM_FILTER}"
  LIBS qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/InteractiveProgramTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/CollectorProgram.cpp)
target_compile_definitions(InteractiveProgramTests PRIVATE QORVA_PROGRAM="$<TARGET_FILE:brenvale>")
add_dependencies(InteractiveProgramTests brenvale)

qorva_test(InteractiveTests LABEL interactive LIBS QorvaApp qorva_test_support util qorva_test_hosts qorva_test_targets
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/SshPathTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/InteractiveDiscoveryTests.cpp)
