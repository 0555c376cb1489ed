# GETs in chain mode, each body written to a file: one large body, or many small ones over one
# kept-alive connection (--count); compare with curl on the same server, bench/http_peer.py (a
# plain socket peer, or --server http.server for Python's ThreadingHTTPServer).
qorva_bench(http_get SOURCES ${PROJECT_SOURCE_DIR}/bench/http_get.cpp LIBS QorvaNet)
