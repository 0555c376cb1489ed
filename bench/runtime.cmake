# What one log line costs its caller (with one and with four logging threads).
qorva_bench(runtime_log_cost SOURCES ${PROJECT_SOURCE_DIR}/bench/runtime_log_cost.cpp LIBS QorvaCore GBENCH)
# Lines per second into a trace file, message queue throughput with four producers, and the
# memory of a process whose trace writes fail: build/bench/runtime_throughput [lines]
qorva_bench(runtime_throughput SOURCES ${PROJECT_SOURCE_DIR}/bench/runtime_throughput.cpp LIBS QorvaCore)
