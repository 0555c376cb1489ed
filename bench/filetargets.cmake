# The Tarvo target's identifier search in a configuration database next to grep -F on the same
# file, with the peak memory: build/bench/calid_scan DB ID
qorva_bench(calid_scan SOURCES ${PROJECT_SOURCE_DIR}/bench/calid_scan.cpp LIBS QorvaArrays)
