# One synthetic machine streamed to a collection web service (the loopback stand-in,
# tests/Support/servers/ostiv_service.py): build/bench/ows_stream META.xml URL DISKS POLLS [--logwebservice]
qorva_bench(ows_stream SOURCES ${PROJECT_SOURCE_DIR}/bench/ows_stream.cpp LIBS QorvaWebServices)
