# The collection session's poll handler over many disks with the real log writer:
# build/bench/session_poll DISKS POLLS [--tempdir=DIR]
qorva_bench(session_poll
  SOURCES
    ${PROJECT_SOURCE_DIR}/bench/session_poll.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/TestTargets.cpp
  LIBS QorvaApp)
# The whole program collecting this machine in a session of 5-second polls, its CPU per poll
# (children included) and the processes it starts, against sadc sampling over the same window
# (root): build/bench/local_session_cpu [--polls N] [--settle S]
if(TARGET qorva_test_support)
  qorva_bench(local_session_cpu
    SOURCES
      ${PROJECT_SOURCE_DIR}/bench/local_session_cpu.cpp
      ${PROJECT_SOURCE_DIR}/tests/Support/CollectorProgram.cpp
    LIBS qorva_test_support)
  target_compile_definitions(local_session_cpu PRIVATE QORVA_PROGRAM="$<TARGET_FILE:brenvale>")
  add_dependencies(local_session_cpu brenvale)
endif()
