// FloodServer: a loopback TLS server (servers/flood_server.py) answering every request with one
// status and a large or endless body, recording the server name each connection sent; and the
// peak memory a run against it costs this process, next to the same run against an empty body.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Support/PeerProcess.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {

class FloodServer
{
public:
    struct Reply
    {
        int status = 500;
        int64_t bodyBytes = 0;
        bool endless = false;
        // "length", "chunked" or "close".
        std::string framing = "length";
    };

    // `host`: the loopback address listened on ("127.0.0.1" or "::1").
    explicit FloodServer(Reply const& reply, TestCertificate const& certificate = TestCertificates::Shared().Server(),
                         std::string const& host = "127.0.0.1")
        : _directory("flood"), _record(_directory.File("record")),
          _process(Start(reply, certificate, host, _directory, _record))
    {
    }

    int Port() const { return _process.Port(); }
    // The JSON lines of the first n requests (request, connection, method, target, sni), waiting for them.
    std::vector<std::string> Requests(size_t n) const { return WaitForLines(_record + "/requests.jsonl", n); }
    std::string ErrorOutput() const { return _process.ErrorOutput(); }

private:
    static PeerProcess Start(Reply const& reply, TestCertificate const& certificate, std::string const& host,
                             TemporaryDirectory const& directory, std::string const& record)
    {
        std::string const scenario = directory.File("scenario.json");
        WriteWholeFile(scenario, "{\"status\": " + std::to_string(reply.status) +
                                     ", \"body_bytes\": " + std::to_string(reply.bodyBytes) +
                                     ", \"endless\": " + (reply.endless ? "true" : "false") + ", \"framing\": \"" +
                                     reply.framing + "\"}");
        return PeerProcess::Python("flood_server.py", {"--host", host, "--cert", certificate.certificatePath, "--key",
                                                       certificate.keyPath, "--scenario", scenario, "--record", record});
    }

    TemporaryDirectory _directory;
    std::string _record;
    PeerProcess _process;
};

// The peak resident set of this process (VmHWM) in bytes; -1 when it cannot be read.
inline int64_t PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(6));
        int64_t kilobytes = -1;
        fields >> kilobytes;
        return kilobytes < 0 ? -1 : kilobytes * 1024;
    }
    return -1;
}

// Starts the peak anew from the resident set of now; false when the kernel refused.
inline bool ResetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// The growth a flood may cost: the program's own buffers, whatever the server sends. Under
// AddressSanitizer every connection's buffers also carry redzones and its allocator keeps caches
// of its own, some 20 MB more at the peak; a read without bound still passes either by gigabytes.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int64_t FloodPeakBound = int64_t(32) << 20;
#else
inline constexpr int64_t FloodPeakBound = int64_t(16) << 20;
#endif

// How much more the peak resident set of `run` reached against each flood (a body of 50 MB, one
// without end, framed by length, chunks or the close) than against an empty body of the same
// status: one line "reply: +N bytes" a reply past `bound`, or why a peak could not be read; empty
// when none grew past it. A first run warms the process up (TLS context, trust store, engine
// threads) unmeasured.
inline std::string PeakGrowthPastBound(int status, std::function<void(FloodServer const&)> const& run,
                                       int64_t bound = FloodPeakBound)
{
    struct Row
    {
        char const* name;
        FloodServer::Reply reply;
    };
    int64_t const fifty = int64_t(50) << 20;
    Row const rows[] = {
        {"warm-up", {status, 0, false, "length"}},
        {"empty body", {status, 0, false, "length"}},
        {"50 MB by length", {status, fifty, false, "length"}},
        {"50 MB in chunks", {status, fifty, false, "chunked"}},
        {"endless to the close", {status, 0, true, "close"}},
        {"endless in chunks", {status, 0, true, "chunked"}},
    };
    std::string grown;
    int64_t empty = -1;
    for (Row const& row : rows) {
        FloodServer server(row.reply);
        if (!ResetPeakResident())
            return "/proc/self/clear_refs refused the reset of the peak";
        run(server);
        int64_t const peak = PeakResidentBytes();
        if (peak < 0)
            return "no VmHWM in /proc/self/status";
        if (std::string(row.name) == "empty body")
            empty = peak;
        else if (empty >= 0 && peak - empty > bound)
            grown += std::string(row.name) + ": +" + std::to_string(peak - empty) + " bytes\n";
    }
    return grown;
}

// The server name each connection of `run` sent, at a host name and at an address: `run` is
// handed the host to write in the address and the server (answering 503) to reach. One line for
// each name that was not the one due; empty when all were.
inline std::string ServerNameFaults(std::function<void(std::string const& host, FloodServer const&)> const& run)
{
    struct Row
    {
        char const* host;
        char const* name;
    };
    std::string faults;
    for (Row const& row : {Row{"localhost", "localhost"}, Row{"127.0.0.1", "null"}}) {
        FloodServer server({503, 0, false, "length"});
        run(row.host, server);
        for (std::string const& request : server.Requests(1))
            if (JsonField(request, "sni") != row.name)
                faults += std::string(row.host) + ": " + request + "\n";
    }
    return faults;
}

} // namespace Qorva::Test
