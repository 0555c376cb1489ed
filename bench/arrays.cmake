# The array targets read end to end, files copied out of a real manifest (password on stdin):
# build/bench/arvel_collect ADDRESS USER OUTDIR [--pre42] [--metafile=FILE]
# build/bench/strelvo_collect ADDRESS USER OUTDIR [--retry-pause=SECONDS]
# Their peak memory against its bound for each array shape, stand-ins started by the driver:
# bench/array_memory.py [--build build-rel] [--scale 1.0] [SHAPE ...]
qorva_bench(arvel_collect SOURCES ${PROJECT_SOURCE_DIR}/bench/arvel_collect.cpp LIBS QorvaArrays)
qorva_bench(strelvo_collect SOURCES ${PROJECT_SOURCE_DIR}/bench/strelvo_collect.cpp LIBS QorvaArrays)
