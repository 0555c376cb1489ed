# Target callbacks, credentials and the 5-second poll clock.

qorva_test(PollingTests LABEL polling LIBS QorvaTargets qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Messaging/TargetCallbackTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Framework/PollClockTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Framework/CredentialsTests.cpp)
