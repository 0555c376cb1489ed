# The suite's own leftover check (scripts/leftovers, which scripts/test runs the tests under):
# only what its own run left is counted, never what another program makes in /tmp or starts from
# the build tree meanwhile, and a tree under /tmp still reaches its build folder.
add_test(NAME Scripts.LeftoversCountsOnlyWhatItsOwnRunMade
  COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/Scripts/leftovers.py ${PROJECT_SOURCE_DIR}
          ${CMAKE_BINARY_DIR}/leftovers-check)
set_tests_properties(Scripts.LeftoversCountsOnlyWhatItsOwnRunMade PROPERTIES LABELS scripts TIMEOUT 600)
