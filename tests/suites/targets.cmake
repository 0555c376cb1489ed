# The target manager: its main-thread queue, thread pool, target base and jobs.

qorva_test(TargetFrameworkTests LABEL targets LIBS QorvaTargets qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Framework/TargetManagerTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Framework/TargetManagerQueueTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Framework/TargetThreadPoolTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Framework/TargetTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Framework/TargetJobsTests.cpp)
