# The core foundation: ownership, exceptions, frames, logging facade, threads, containers, strings.

qorva_test(FrameworkTests LABEL core LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Framework/SharedTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Framework/ReferenceTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Framework/StackEntryTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Framework/ExceptionTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Framework/TraceTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Framework/StaticStateTests.cpp)

qorva_test(ThreadingTests LABEL core LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Threading/LockTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Threading/AutoResetEventTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Threading/ThreadTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Threading/ChunkPipeTests.cpp)

qorva_test(ContainerTests LABEL core LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Containers/ListTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Containers/TreeTests.cpp)

qorva_test(StringTests LABEL core LIBS QorvaCore SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Strings/LegacyStringTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Strings/CompactStringTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Strings/LegacyFormatterTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Strings/StringSpanTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Strings/NewFormatterTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Core/Strings/SecureWipeTests.cpp)
