# One package of a folder's files next to tar | gzip | openssl enc on the same folder, with the
# peak memory: build/bench/package_write DIR KEY.pem OUT
qorva_bench(package_write SOURCES ${PROJECT_SOURCE_DIR}/bench/package_write.cpp LIBS QorvaFileFormats)
