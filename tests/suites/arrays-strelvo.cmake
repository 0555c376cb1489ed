# (QORVA_ARRAY_TEST_SUPPORT comes from arrays-arvel.cmake, included first.)
# The Strelvo array target against the stand-in TDV (tests/Support/servers/strelvo_array.py over
# HTTPS with the run's test certificates; a second listener on 127.0.0.2 must see nothing).

qorva_test(StrelvoTargetTests LABEL arrays-strelvo LIBS QorvaArrays qorva_test_support qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Arrays/StrelvoTargetTests.cpp
  ${QORVA_ARRAY_TEST_SUPPORT})

# The Strelvo target against error pages of any size or without end
# (tests/Support/servers/flood_server.py), and the server name it sends.
qorva_test(StrelvoBoundsTests LABEL arrays-strelvo LIBS QorvaArrays qorva_test_support qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Arrays/StrelvoBoundsTests.cpp
  ${QORVA_ARRAY_TEST_SUPPORT}
  ${PROJECT_SOURCE_DIR}/tests/Support/SmallQuarantine.cpp)

# The program packaging a large array under low open-file limits and on few processors, read back
# by the outside package reader. Twelve whole runs of the program on 1,500 volumes: the normal tree
# runs them; under the sanitizers they alone would take most of the run, so those trees leave them
# out, as they leave out the first run. A minute idle, they took up to a quarter of an hour on two
# busy cores when the run starts them beside the other long programs.
if(NOT (QORVA_SANITIZE OR QORVA_TSAN))
  qorva_test(StrelvoPackageLimitsTests LABEL arrays-strelvo TIMEOUT 2700 LIBS qorva_test_support SOURCES
    ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Arrays/StrelvoPackageLimitsTests.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/CollectorProgram.cpp
    ${PROJECT_SOURCE_DIR}/tests/FileFormats/Zelvan/PackageTestSupport.cpp)
  target_compile_definitions(StrelvoPackageLimitsTests PRIVATE QORVA_PROGRAM="$<TARGET_FILE:brenvale>"
    QORVA_PACKAGE_TEST_SOURCE="${PROJECT_SOURCE_DIR}/tests")
  target_include_directories(StrelvoPackageLimitsTests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(StrelvoPackageLimitsTests brenvale)
endif()
