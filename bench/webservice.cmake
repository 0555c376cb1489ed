# One synthetic machine streamed to a collection web service (the loopback stand-in,
# tests/Support/servers/ostiv_service.py): build/bench/ows_stream META.xml URL DISKS POLLS [--logwebservice]
qorva_bench(ows_stream SOURCES ${PROJECT_SOURCE_DIR}/bench/ows_stream.cpp LIBS QorvaWebServices)
# One file uploaded to the upload stand-in next to curl posting the same pieces:
# build/bench/upload_throughput META.xml FILE [SERVER.crt SERVER.key]
qorva_bench(upload_throughput SOURCES ${PROJECT_SOURCE_DIR}/bench/upload_throughput.cpp LIBS QorvaWebServices)
target_compile_definitions(upload_throughput PRIVATE QORVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
