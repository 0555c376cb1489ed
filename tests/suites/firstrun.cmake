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
