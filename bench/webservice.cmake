# One synthetic machine streamed to a collection web service:
#   build/bench/ows_stream META.xml URL DISKS POLLS [--logwebservice]
# or to the loopback stand-in it starts itself (tests/Support/servers/ostiv_service.py, with
# certificates made for the run), refusing every push with a 301 when asked:
#   build/bench/ows_stream [--always-301] [--disks N] [--polls N] [--logwebservice]
qorva_bench(ows_stream
  SOURCES
    ${PROJECT_SOURCE_DIR}/bench/ows_stream.cpp
  LIBS QorvaWebServices)
target_link_libraries(ows_stream PRIVATE qorva_bench_support)
target_compile_definitions(ows_stream PRIVATE QORVA_TEST_SUPPORT_DIR="${PROJECT_SOURCE_DIR}/tests/Support")
# One file uploaded to the loopback upload stand-in, rounds side by side with one curl process
# posting the same pieces over one kept-alive connection:
# build/bench/upload_throughput [--size MIB] [--rounds N] [FILE]
qorva_bench(upload_throughput SOURCES ${PROJECT_SOURCE_DIR}/bench/upload_throughput.cpp LIBS QorvaWebServices)
target_link_libraries(upload_throughput PRIVATE qorva_bench_support)
