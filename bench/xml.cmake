# The XML reader's throughput on one file.
qorva_bench(xml_parse SOURCES ${PROJECT_SOURCE_DIR}/bench/xml_parse.cpp LIBS QorvaNet)
