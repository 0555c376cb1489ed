# Fetch rounds through the thread pool and the main-thread queue:
# build/bench/target_polls ROUNDS TARGETS FETCH_MS
qorva_bench(target_polls SOURCES ${PROJECT_SOURCE_DIR}/bench/target_polls.cpp LIBS QorvaTargets)
# The real poll clock over many targets: build/bench/poll_clock SECONDS TARGETS
qorva_bench(poll_clock SOURCES ${PROJECT_SOURCE_DIR}/bench/poll_clock.cpp LIBS QorvaTargets)
# Performance-log entry lines formatted per second:
# build/bench/plog_entries COUNT [--kind disk|machine|net] [--values FILE] [--lines FILE]
qorva_bench(plog_entries SOURCES ${PROJECT_SOURCE_DIR}/bench/plog_entries.cpp LIBS QorvaTargets)
# Polls of one Unix host target through a scripted back-end, and the disk rate arithmetic:
# build/bench/unix_poll --disks N --polls P | build/bench/unix_poll --compare < lines
qorva_bench(unix_poll
  SOURCES
    ${PROJECT_SOURCE_DIR}/bench/unix_poll.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/ScriptedUnixVariant.cpp
  LIBS QorvaCollecting)
target_include_directories(unix_poll PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# One remote Unix host over ssh through a probe back-end or the Linux back-end, with the bytes
# typed per poll when bench/typed_bytes_ssh.py is the ssh on PATH:
# build/bench/ssh_probe [--preset USER --password-env NAME] [--polls N --interval S] [--run CMD] [--trace FILE]
#                       [--linux] [--typed-log FILE] "LINE"
qorva_bench(ssh_probe SOURCES ${PROJECT_SOURCE_DIR}/bench/ssh_probe.cpp LIBS QorvaCollecting)
# The Linux disk poll over this machine's /sys/block next to iostat, and the rates of given
# stat files: build/bench/linux_disk_poll [--polls N] [--iostat-samples K] | --rates S STAT...
qorva_bench(linux_disk_poll SOURCES ${PROJECT_SOURCE_DIR}/bench/linux_disk_poll.cpp LIBS QorvaCollecting)
target_include_directories(linux_disk_poll PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The machine sample of a Linux host, polled back to back against sadc reading the same files:
# build/bench/linux_machine_poll [--polls N] [--stat FILE] [--show S K]
qorva_bench(linux_machine_poll
  SOURCES
    ${PROJECT_SOURCE_DIR}/bench/linux_machine_poll.cpp
  LIBS QorvaCollecting)
target_link_libraries(linux_machine_poll PRIVATE qorva_bench_support)
target_include_directories(linux_machine_poll PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The installed-software inventory of a Linux host: build/bench/linux_inventory [--show]
qorva_bench(linux_inventory
  SOURCES
    ${PROJECT_SOURCE_DIR}/bench/linux_inventory.cpp
  LIBS QorvaCollecting)
target_link_libraries(linux_inventory PRIVATE qorva_bench_support)
target_include_directories(linux_inventory PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The network-interface step of a Linux host polled in a namespace of its own with N ifb
# interfaces, against sadc in the same namespace (root):
# build/bench/linux_net_poll [--interfaces N] [--polls P] [--show S K]
qorva_bench(linux_net_poll
  SOURCES
    ${PROJECT_SOURCE_DIR}/bench/linux_net_poll.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/NetNamespace.cpp
  LIBS QorvaCollecting)
target_link_libraries(linux_net_poll PRIVATE qorva_bench_support)
target_include_directories(linux_net_poll PRIVATE ${PROJECT_SOURCE_DIR}/tests)
