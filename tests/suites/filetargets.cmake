# The file targets (generic, Oracle, Tarvo, Kelm) and their checkers, on files made per test by
# tests/Support/array_files.py, run through the target manager's test collector.
qorva_test(FileTargetTests LABEL filetargets LIBS QorvaArrays qorva_test_support qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Files/GenericFilesTargetTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Tarvo/TarvoCheckerTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Files/TarvoTargetTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Files/KelmTargetTests.cpp)
