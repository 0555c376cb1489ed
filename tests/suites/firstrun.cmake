# A new user's first run: scripts/run of a fresh clone of the committed tree, with no meta file,
# on a pseudo-terminal up to the licence prompt. It builds the whole program once, in a folder
# of the build tree. The normal tree runs it once; the sanitizer trees leave it out.
if(QORVA_SANITIZE OR QORVA_TSAN)
  return()
endif()
add_test(NAME FirstRun.ScriptsRunReachesTheLicencePromptWithoutAMetaFile
  COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/Scripts/first_run.py ${PROJECT_SOURCE_DIR}
          ${CMAKE_BINARY_DIR}/first-run)
set_tests_properties(FirstRun.ScriptsRunReachesTheLicencePromptWithoutAMetaFile PROPERTIES
  LABELS firstrun TIMEOUT 3900)

# What scripts/run installs on the host it is about to measure: only the build's and the
# collector's own needs, checked against the test-only packages.
add_test(NAME FirstRun.ScriptsRunInstallsNoTestPackage
  COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/Scripts/install_lists.py ${PROJECT_SOURCE_DIR})
set_tests_properties(FirstRun.ScriptsRunInstallsNoTestPackage PROPERTIES LABELS firstrun TIMEOUT 60)
