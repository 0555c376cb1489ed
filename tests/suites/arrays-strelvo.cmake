# (QORVA_ARRAY_TEST_SUPPORT comes from arrays-arvel.cmake, included first.)
# The Strelvo array target against the stand-in TDV (tests/Support/servers/strelvo_array.py over
# HTTPS with the run's test certificates; a second listener on 127.0.0.2 must see nothing).

qorva_test(StrelvoTargetTests LABEL arrays-strelvo LIBS QorvaArrays qorva_test_support qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Targets/Arrays/StrelvoTargetTests.cpp
  ${QORVA_ARRAY_TEST_SUPPORT})
