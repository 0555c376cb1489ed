# The shared process state and the console message tables.

qorva_test(MessageTableTests LABEL state LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/OS/Linux/MessageTableTests.cpp)
