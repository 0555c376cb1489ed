// GETs through the HTTP client, each body received as a buffer chain and written to a file:
// http_get [--count N] URL OUT. N requests (1 unless given) go over one session, so one kept-alive
// connection carries them all when the server keeps it open; each reply's body rewrites OUT.
// Prints the requests, the body bytes of the last reply, the connections the session opened and
// the wall time; exit status 0 only when every reply was a complete 200.
// Compare one GET with `curl -s -o OUT URL`, and N of them with one curl process given the N
// URLs (a config file of `url` and `output` lines), which reuses its connection the same way.
// The peers: `bench/http_peer.py --size BYTES` (one body held in memory, connections kept open),
// and the same with `--server http.server`, Python's own ThreadingHTTPServer writing the body in
// one call; each pinned with both clients to the same cores, e.g. `taskset -c 0,1`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Net/Http/Http.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/HttpSocket.h"
#include "Core/Net/Http/Url.h"

using namespace Qorva;

namespace {

// The body of the result to the file; false when it could not be written.
bool WriteBody(Http::WebResult const& result, char const* outPath, long long& bytes)
{
    std::FILE* out = std::fopen(outPath, "wb");
    if (out == nullptr) {
        std::perror(outPath);
        return false;
    }
    bytes = 0;
    bool written = true;
    for (SocketBuffer* piece : result._payloadChain._list) {
        size_t count = static_cast<size_t>(piece->Unconsumed());
        written = written && std::fwrite(piece->_buffer->_data + piece->_pos, 1, count, out) == count;
        bytes += static_cast<long long>(count);
    }
    written = std::fclose(out) == 0 && written;
    if (!written)
        std::fprintf(stderr, "http_get: writing %s failed\n", outPath);
    return written;
}

int Run(char const* address, char const* outPath, long count)
{
    Url url{String(address)};
    if (!url._valid) {
        std::fprintf(stderr, "http_get: not an http or https address: %s\n", address);
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    Shared<Http> engine = StaticState::GetHttp();
    Shared<Http::Session> session(new Http::Session(url, engine));
    Http::WebResult result;
    result._returnAsChain = true;
    long long bytes = 0;
    long connections = 0;
    Http::Session::HttpSocket const* lastSocket = nullptr;
    for (long i = 0; i < count; ++i) {
        session->Get(result, String(), String());
        // A new connection replaces the old one while that still exists, so it never has its
        // address.
        if (session->_socket.ptr() != lastSocket) {
            lastSocket = session->_socket.ptr();
            ++connections;
        }
        if (result._status != 200) {
            std::fprintf(stderr, "http_get: request %ld: status %d\n", i + 1, result._status);
            return 1;
        }
        if (!WriteBody(result, outPath, bytes))
            return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld requests, status 200, %lld bytes, %ld connections, %.3f seconds\n", count, bytes, connections,
                seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    long count = 1;
    int first = 1;
    if (argc == 5 && std::strcmp(argv[1], "--count") == 0) {
        char* end = nullptr;
        count = std::strtol(argv[2], &end, 10);
        first = 3;
        if (*end != '\0' || count < 1) {
            std::fprintf(stderr, "http_get: --count wants a number of requests, 1 or more\n");
            return 2;
        }
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: http_get [--count N] URL OUT\n");
        return 2;
    }
    Shared<ITrace> logger(new DebugTrace(LogLevelError, true));
    Shared<StaticState> state =
        StaticState::Construct(StaticStateConfig(logger, Shared<OstivMetaTag>(), String("http_get"), String(""), String("")));
    int status;
    try {
        status = Run(argv[first], argv[first + 1], count);
    } catch (Exception const& error) {
        std::fprintf(stderr, "http_get: %s\n", error.getMessage().c_str());
        status = 1;
    }
    Context::SetStaticState(Shared<StaticState>());
    state.reset();
    return status;
}
