# The configuration file and the meta tag: meta files, embedded blocks made per run with the
# openssl command, the configuration file in a temporary working directory, and the probe.
# The open refused for want of descriptors runs in the normal tree only: the sanitizers' own
# runtime needs descriptors of its own (its checks of an object's type open a pipe), so at such a
# limit it reports faults that are not there (see modes.cmake).
set(QORVA_CONFIG_FILE_FILTER "*")
if(QORVA_SANITIZE OR QORVA_TSAN)
  set(QORVA_CONFIG_FILE_FILTER "-ConfigFileTest.AFileNotOpenedForWantOfDescriptorsStopsTheRunNamingTheLimit")
endif()
qorva_test(ConfigFileFormatTests LABEL config FILTER "${QORVA_CONFIG_FILE_FILTER}" LIBS QorvaFileFormats qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/FileFormats/Embedded/MetaTagFileTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/FileFormats/Embedded/EmbeddedMetaTagTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/FileFormats/Config/ConfigFileTests.cpp)

qorva_test(ConfigProbeTests LABEL config LIBS qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/FileFormats/ConfigProbeTests.cpp)
target_compile_definitions(ConfigProbeTests PRIVATE QORVA_CONFIG_PROBE="$<TARGET_FILE:qorva_configprobe>")
add_dependencies(ConfigProbeTests qorva_configprobe)
