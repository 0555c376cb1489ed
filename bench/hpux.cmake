# The HP-UX 11.31 back-end's polls over a recorded host of many disks:
# build/bench/hpux_poll --disks N --polls M
qorva_bench(hpux_poll
  SOURCES
    ${PROJECT_SOURCE_DIR}/bench/hpux_poll.cpp
  LIBS QorvaCollecting)
target_link_libraries(hpux_poll PRIVATE qorva_bench_support)
target_include_directories(hpux_poll PRIVATE ${PROJECT_SOURCE_DIR}/tests)
