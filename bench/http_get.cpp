// One GET through the HTTP client, the body received as a buffer chain and written to a file:
// http_get URL OUT. Prints the byte count and the wall time; exit status 0 only for a complete
// 200 reply. Compare with `curl -s -o OUT URL` on the same server.
#include <chrono>
#include <cstdio>

#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Net/Http/Http.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/Url.h"

using namespace Qorva;

namespace {

int Run(char const* address, char const* outPath)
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
    session->Get(result, String(), String());

    std::FILE* out = std::fopen(outPath, "wb");
    if (out == nullptr) {
        std::perror(outPath);
        return 2;
    }
    long long bytes = 0;
    bool written = true;
    for (SocketBuffer* piece : result._payloadChain._list) {
        size_t count = static_cast<size_t>(piece->Unconsumed());
        written = written && std::fwrite(piece->_buffer->_data + piece->_pos, 1, count, out) == count;
        bytes += static_cast<long long>(count);
    }
    written = std::fclose(out) == 0 && written;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("status %d, %lld bytes, %.3f seconds\n", result._status, bytes, seconds);
    if (!written) {
        std::fprintf(stderr, "http_get: writing %s failed\n", outPath);
        return 1;
    }
    return result._status == 200 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: http_get URL OUT\n");
        return 2;
    }
    Shared<ITrace> logger(new DebugTrace(LogLevelError, true));
    Shared<StaticState> state =
        StaticState::Construct(StaticStateConfig(logger, Shared<OstivMetaTag>(), String("http_get"), String(""), String("")));
    int status;
    try {
        status = Run(argv[1], argv[2]);
    } catch (Exception const& error) {
        std::fprintf(stderr, "http_get: %s\n", error.getMessage().c_str());
        status = 1;
    }
    Context::SetStaticState(Shared<StaticState>());
    state.reset();
    return status;
}
