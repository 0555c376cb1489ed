// FloodServer: a loopback TLS server (servers/flood_server.py) answering every request with one
// status and a large or endless body, recording the server name each connection sent; and the
// peak memory a run against it costs this process, next to the same run against an empty body.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Support/PeerProcess.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"
#include "Support/TickingReplyClock.h"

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
        // "pattern", or the dearest document to parse: "json" (one-digit numbers), "objects"
        // (empty objects) or "xml".
        std::string body = "pattern";
        // "gzip": a JSON text of bodyBytes sent compressed some 30 times.
        std::string encoding = "";
        // "line": one header line of headerBytes; "lines": header lines without end.
        std::string headerFlood = "";
        int64_t headerBytes = 0;
        // "body" or "headers": a byte of the body, or a header line, every trickleMs.
        std::string trickle = "";
        int trickleMs = 20;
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
                                     reply.framing + "\", \"body\": \"" + reply.body + "\", \"encoding\": \"" +
                                     reply.encoding + "\", \"header_flood\": \"" + reply.headerFlood +
                                     "\", \"header_bytes\": " + std::to_string(reply.headerBytes) +
                                     ", \"trickle\": \"" + reply.trickle +
                                     "\", \"trickle_ms\": " + std::to_string(reply.trickleMs) + "}");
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

// A reply to measure the peak resident set of a run against.
struct PeakRow
{
    std::string name;
    FloodServer::Reply reply;
};

// Runs `run` against each row's server, the peak reset before each: one line "reply: +N bytes"
// for each row whose peak grew past `bound` against the `baseline` row's (those before the
// baseline warm the process up unmeasured), or why a peak could not be read; empty when none grew
// past it.
inline std::string PeakGrowthOverRows(std::vector<PeakRow> const& rows, std::string const& baseline, int64_t bound,
                                      std::function<void(FloodServer const&)> const& run)
{
    std::string grown;
    int64_t base = -1;
    for (PeakRow const& row : rows) {
        FloodServer server(row.reply);
        if (!ResetPeakResident())
            return "/proc/self/clear_refs refused the reset of the peak";
        run(server);
        int64_t const peak = PeakResidentBytes();
        if (peak < 0)
            return "no VmHWM in /proc/self/status";
        if (row.name == baseline)
            base = peak;
        else if (base >= 0 && peak - base > bound)
            grown += row.name + ": +" + std::to_string(peak - base) + " bytes\n";
    }
    return grown;
}

// How much more the peak resident set of `run` reached against each flood (a body of 50 MB, one
// without end, framed by length, chunks or the close) than against an empty body of the same
// status: one line "reply: +N bytes" a reply past `bound`, or why a peak could not be read; empty
// when none grew past it. A first run warms the process up (TLS context, trust store, engine
// threads) unmeasured.
inline std::string PeakGrowthPastBound(int status, std::function<void(FloodServer const&)> const& run,
                                       int64_t bound = FloodPeakBound)
{
    int64_t const fifty = int64_t(50) << 20;
    return PeakGrowthOverRows({{"warm-up", {status, 0, false, "length"}},
                               {"empty body", {status, 0, false, "length"}},
                               {"50 MB by length", {status, fifty, false, "length"}},
                               {"50 MB in chunks", {status, fifty, false, "chunked"}},
                               {"endless to the close", {status, 0, true, "close"}},
                               {"endless in chunks", {status, 0, true, "chunked"}}},
                              "empty body", bound, run);
}

// What a reply the program reads may add to its peak resident set beyond a normal run's, however
// large, endless or compressed it is: the bound's worth of the dearest document to parse, and
// the program's own buffers.
inline constexpr int64_t InUsePeakBound = int64_t(64) << 20;

// How much more the peak resident set of `run` reached against replies of 200 that the run reads
// (100 MB by length and in chunks, endless in chunks and to the close; the dearest document to
// parse, `document` "json" or "xml", of `replyBound` bytes, and an error of 256 KB of it; with
// `compressed`, a gzip reply within
// the inflating ratio whose text is four times the bound) than against a small document: one line
// "reply: +N bytes" a reply past InUsePeakBound, or why a peak could not be read; empty when none
// grew past it.
inline std::string PeakGrowthInUse(int64_t replyBound, std::string const& document, bool compressed,
                                   std::function<void(FloodServer const&)> const& run)
{
    int64_t const hundred = int64_t(100) << 20;
    std::vector<PeakRow> rows = {
        {"warm-up", {200, 64, false, "length", document}},
        {"small document", {200, 64, false, "length", document}},
        {"100 MB by length", {200, hundred, false, "length", document}},
        {"100 MB in chunks", {200, hundred, false, "chunked", document}},
        {"endless in chunks", {200, 0, true, "chunked", document}},
        {"endless to the close", {200, 0, true, "close", document}},
        {"the dearest document at the bound", {200, replyBound, false, "length", document}},
        // An error's body is kept, and may be parsed (a SOAP fault), up to the bound too.
        {"an error of the dearest document, 256 KB", {500, int64_t(256) << 10, false, "length", document}},
    };
    if (compressed)
        rows.push_back({"gzip inflating to 4 times the bound", {200, 4 * replyBound, false, "length", "json", "gzip"}});
    return PeakGrowthOverRows(rows, "small document", InUsePeakBound, run);
}

// How much more the peak resident set of `run` reached against replies of 200 that the run reads
// into a document held to `budget` bytes (100 MB of small items by length and in chunks, endless
// in chunks and to the close, a gzip reply inflating to 311 MB) than against a small document:
// one line "reply: +N bytes" a reply past the budget and InUsePeakBound, or why a peak could not be
// read; empty when none grew past it.
inline std::string PeakGrowthInBudget(int64_t budget, std::function<void(FloodServer const&)> const& run)
{
    int64_t const hundred = int64_t(100) << 20;
    std::vector<PeakRow> rows = {
        {"warm-up", {200, 64, false, "length", "json"}},
        {"small document", {200, 64, false, "length", "json"}},
        {"100 MB by length", {200, hundred, false, "length", "json"}},
        {"100 MB in chunks", {200, hundred, false, "chunked", "json"}},
        {"endless in chunks", {200, 0, true, "chunked", "json"}},
        {"endless to the close", {200, 0, true, "close", "json"}},
        {"gzip inflating to 311 MB", {200, int64_t(311) << 20, false, "length", "json", "gzip"}},
    };
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's realloc copies a block where the C library remaps its pages, and keeps
    // the old block in its quarantine: a document grown to the budget holds its block twice.
    int64_t const grown = 2 * budget;
#else
    int64_t const grown = budget;
#endif
    return PeakGrowthOverRows(rows, "small document", InUsePeakBound + grown, run);
}

// How much more the peak resident set of `run` reached against documents of small values (3.9 MB
// of empty objects, a million one-digit numbers) than against a small document: one line
// "reply: +N bytes" a reply past InUsePeakBound, less than python3's json.load takes for either,
// or why a peak could not be read; empty when none grew past it.
inline std::string PeakGrowthOfSmallValues(std::function<void(FloodServer const&)> const& run)
{
    std::vector<PeakRow> rows = {
        {"warm-up", {200, 64, false, "length", "json"}},
        {"small document", {200, 64, false, "length", "json"}},
        {"3.9 MB of empty objects", {200, 3900000, false, "length", "objects"}},
        {"a million one-digit numbers", {200, 2000000, false, "length", "json"}},
    };
    return PeakGrowthOverRows(rows, "small document", InUsePeakBound, run);
}

// The causes `run` said against a server that trickles a reply's body a byte at a time, and one
// that trickles its header lines, while the sessions made meanwhile measure their pace by a clock
// that moves a minute at each look (no real wait): one line for each cause that was not the reply
// given up below the rate floor within 90 s of its first byte; empty when both were.
inline std::string TrickleFaults(std::function<std::string(FloodServer const&)> const& run)
{
    struct Row
    {
        char const* name;
        FloodServer::Reply reply;
    };
    Row const rows[] = {
        {"a body a byte at a time", {200, 10000, false, "length", "pattern", "", "", 0, "body"}},
        {"header lines one at a time", {200, 0, false, "length", "pattern", "", "", 0, "headers"}},
    };
    std::string faults;
    for (Row const& row : rows) {
        TickingReplyClock clock(60000);
        ReplyClockScope scope(clock);
        FloodServer server(row.reply);
        std::string const cause = run(server);
        std::smatch said;
        static std::regex const words("its reply slowed below 1 KB a second: it sent [0-9]+ bytes in the last ([0-9]+) s");
        if (!std::regex_search(cause, said, words) || std::stoi(said[1].str()) > 90)
            faults += std::string(row.name) + ": " + cause + "\n";
    }
    return faults;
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
