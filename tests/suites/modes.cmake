# The special modes of the collector program: arrays and user files handed over as an upload or
# a package file, on a pseudo-terminal against the stand-in arrays and upload service, packages
# read back by the outside reader; the hand-off's callbacks in-process.
# The runs short of descriptors run in the normal tree only: at a limit of a dozen descriptors the
# sanitizers' own runtime is short of them too (it checks that memory is readable through a pipe)
# and reports every checked object as having no valid type, in any code.
set(QORVA_SPECIAL_MODE_FILTER "*")
if(QORVA_SANITIZE OR QORVA_TSAN)
  set(QORVA_SPECIAL_MODE_FILTER "-SpecialModeTest.ARunShortOfDescriptorsNamesTheOpenFileLimit:SpecialModeTest.AKelmUploadShortOfDescriptorsWorksOrNamesTheOpenFileLimit")
endif()
qorva_test(SpecialModeProgramTests LABEL modes FILTER "${QORVA_SPECIAL_MODE_FILTER}" LIBS qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/SpecialModeProgramTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/CollectorProgram.cpp
    ${PROJECT_SOURCE_DIR}/tests/FileFormats/Zelvan/PackageTestSupport.cpp)
target_compile_definitions(SpecialModeProgramTests PRIVATE QORVA_PROGRAM="$<TARGET_FILE:brenvale>"
  QORVA_PACKAGE_TEST_SOURCE="${PROJECT_SOURCE_DIR}/tests")
add_dependencies(SpecialModeProgramTests brenvale)

qorva_test(HandOffTests LABEL modes LIBS QorvaApp qorva_test_support
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Linux/App/HandOffTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/FileFormats/Zelvan/PackageTestSupport.cpp)
target_compile_definitions(HandOffTests PRIVATE QORVA_PACKAGE_TEST_SOURCE="${PROJECT_SOURCE_DIR}/tests")
target_include_directories(HandOffTests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
