# The core foundation: call-context frames and shared ownership.
qorva_bench(core_framework SOURCES ${PROJECT_SOURCE_DIR}/bench/core_framework.cpp LIBS QorvaCore GBENCH)
# The legacy and the new formatter next to snprintf.
qorva_bench(core_formatters SOURCES ${PROJECT_SOURCE_DIR}/bench/FormatterBench.cpp LIBS QorvaCore GBENCH)
