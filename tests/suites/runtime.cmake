# Task status and messages, timer and message queue, date and time, the queued logger and the trace file.

qorva_test(TimeTests LABEL runtime LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Time/DateTimeTests.cpp)

qorva_test(TaskTests LABEL runtime LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Async/TaskExecutionContextTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Queues/MessageQueueTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Threading/TimerTests.cpp)

qorva_test(LoggerTests LABEL runtime LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Framework/QueuedTraceTests.cpp)

qorva_test(TraceFileTests LABEL runtime LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Framework/FileTraceTests.cpp)

qorva_test(TempStorageTests LABEL runtime LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/IO/TempStorageTests.cpp)
