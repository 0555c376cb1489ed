# The collection session's poll handler over many disks with the real log writer:
# build/bench/session_poll DISKS POLLS [--tempdir=DIR]
qorva_bench(session_poll
  SOURCES
    ${PROJECT_SOURCE_DIR}/bench/session_poll.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/TestTargets.cpp
  LIBS QorvaApp)
