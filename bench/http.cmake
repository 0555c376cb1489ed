# One GET of a large body in chain mode, written to a file; compare with curl on the same server.
qorva_bench(http_get SOURCES ${PROJECT_SOURCE_DIR}/bench/http_get.cpp LIBS QorvaNet)
