# The configuration file and the meta tag: meta files, embedded blocks made per run with the
# openssl command, the configuration file in a temporary working directory, and the probe.
qorva_test(ConfigFileFormatTests LABEL config LIBS QorvaFileFormats qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/FileFormats/Embedded/MetaTagFileTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/FileFormats/Embedded/EmbeddedMetaTagTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/FileFormats/Config/ConfigFileTests.cpp)

qorva_test(ConfigProbeTests LABEL config LIBS qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/FileFormats/ConfigProbeTests.cpp)
target_compile_definitions(ConfigProbeTests PRIVATE QORVA_CONFIG_PROBE="$<TARGET_FILE:qorva_configprobe>")
add_dependencies(ConfigProbeTests qorva_configprobe)
