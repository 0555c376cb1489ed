# One Arvel array read end to end, files copied out of a real manifest:
# build/bench/arvel_collect ADDRESS USER OUTDIR [--pre42] [--metafile=FILE] (password on stdin)
qorva_bench(arvel_collect SOURCES ${PROJECT_SOURCE_DIR}/bench/arvel_collect.cpp LIBS QorvaArrays)
