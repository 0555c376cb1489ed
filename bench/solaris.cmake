# Steady polls of a recorded Solaris host (commands per poll, CPU per disk, memory over a week):
# build/bench/solaris_poll --disks N --veritas V --paths P --nics K --polls M
qorva_bench(solaris_poll
  SOURCES
    ${PROJECT_SOURCE_DIR}/bench/solaris_poll.cpp
  LIBS QorvaCollecting)
target_link_libraries(solaris_poll PRIVATE qorva_bench_support)
target_include_directories(solaris_poll PRIVATE ${PROJECT_SOURCE_DIR}/tests)
