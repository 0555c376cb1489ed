// Bodies larger than anything a session should hold twice: a request body goes out from the
// caller's bytes in pieces, and a successful reply's body goes to a sink as it arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Core/Buffers/Buffer.h"
#include "Core/IO/File.h"
#include "Core/Net/Http/HttpFileBodySink.h"
#include "HttpTestSupport.h"

using namespace Qorva;
using namespace Qorva::HttpTest;

namespace {

// Bytes that repeat nowhere near a piece or window size, so a piece sent twice, dropped or out
// of order shows.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    // The fixed seed makes equal sizes give equal bytes, and a shorter pattern is a prefix of a
    // longer one.
    uint32_t state = 12345;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps modulo 2^32, which is well defined and part of the generator.
        // The first step gives 3554416254.
        state = state * 1103515245u + 12345u;
        // Takes the top byte, 211 for the first step, because the low bits of such a generator
        // repeat quickly: the lowest eight do so every 256 steps.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// What the session handed over; refuses the write that would pass `limit` bytes.
class RecordingSink : public Http::BodySink
{
public:
    bool Begin(List<String> const&) override
    {
        ++begins;
        // Starting over here means the sink holds the bytes of the latest body alone, while begins
        // still shows how often one was started.
        bytes.clear();
        return true;
    }
    bool Write(unsigned char const* data, int count) override
    {
        // Delays each write, so the peer can send faster than the sink takes the bytes.
        if (slow)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // A piece that would pass the limit is refused whole, not cut to fit. With limit 0 the
        // first byte is already too many; a negative limit turns the check off. The sum is done in
        // 64 bits.
        if (limit >= 0 && static_cast<int64_t>(bytes.size()) + count > limit)
            return false;
        bytes.append(reinterpret_cast<char const*>(data), static_cast<size_t>(count));
        return true;
    }
    bool End() override
    {
        ++ends;
        return true;
    }

    int begins = 0;
    // Counts completed bodies; the tests expect it to stay 0 when a body breaks off.
    int ends = 0;
    std::string bytes;
    int64_t limit = -1;
    bool slow = false;
};

// Splits at the first blank line, so the same four bytes inside the body do no harm. A request
// without one yields an empty string, which then fails the comparison.
std::string BodyOf(std::string const& request)
{
    size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

} // namespace

class HttpBodyStreamingTest : public HttpFixture
{
protected:
    static HttpPeer::Options Transport(bool tls)
    {
        HttpPeer::Options options;
        options.tls = tls;
        return options;
    }

    // A file holding the body, for a scripted reply's "body_file".
    std::string BodyFile(std::string const& body)
    {
        // The name is fixed, so a second call within a test would overwrite the first body. The
        // directory belongs to the fixture and outlives the peers that read from it.
        std::string const file = _scratch.File("body.bin");
        ::Qorva::Test::WriteWholeFile(file, body);
        return file;
    }

    ::Qorva::Test::TemporaryDirectory _scratch{"httpbody"};
};

TEST_F(HttpBodyStreamingTest, LargeRequestBodiesGoOutByteForByte)
{
    struct Case
    {
        char const* name;
        bool tls;
        bool expectContinue;
    };
    Case const cases[] = {
        {"plain", false, false},
        {"tls", true, false},
        {"plain, held for the interim reply", false, true},
        {"tls, held for the interim reply", true, true},
    };
    // Many pieces and send windows, a multiple of neither.
    std::string const bytes = Pattern(2 * 1048576 + 12345);
    // Seven bytes short of the buffer: 2109490 of 2109497. Post must go by the length it is given,
    // both in Content-Length and in the bytes sent, not by the buffer's size.
    int const length = static_cast<int>(bytes.size()) - 7;
    Buffer buffer;
    buffer.Copy(bytes.data(), static_cast<int>(bytes.size()));
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        // The replies are scripted in order: the first answers the upload, the second the Get that
        // follows on the same session.
        HttpPeer peer(R"([{"status": 200, "body": "stored"}, {"status": 200, "body": "again"}])",
                      Transport(row.tls));
        Shared<Http::Session> session = Session(peer.Address("/up"));
        session->_customHeaders = String(row.expectContinue
                                             ? "Content-Type: application/octet-stream\r\nExpect: 100-continue\r\n"
                                             : "Content-Type: application/octet-stream\r\n");
        // The test server takes a large body slowly on a loaded machine.
        session->_timeoutSeconds = 120;
        Http::WebResult result;
        session->Post(result, buffer, length, String());
        EXPECT_EQ(result._status, 200);
        EXPECT_EQ(Payload(result), "stored");
        std::string request = peer.RequestBytes(1);
        EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(length) + "\r\n"), std::string::npos);
        // Compared inside EXPECT_TRUE so that a failure does not print two megabytes of binary
        // data.
        EXPECT_TRUE(BodyOf(request) == bytes.substr(0, static_cast<size_t>(length))) << "the body differs";
        // With Expect: 100-continue the body has to wait for the interim reply, so the peer must
        // have seen none of it early.
        if (row.expectContinue) {
            EXPECT_EQ(peer.Field(1, "early_body_bytes"), "0");
        }

        // The connection is in step for the next request (the interim reply forces a new one).
        session->_customHeaders = String();
        session->Get(result, String(), String());
        EXPECT_EQ(Payload(result), "again");
        // Requests and connections are counted from 1. A plain upload leaves its connection
        // reusable, so the Get arrives on connection 1; the held upload moves it to connection 2.
        EXPECT_EQ(peer.Field(2, "connection"), row.expectContinue ? "2" : "1");
    }
}

TEST_F(HttpBodyStreamingTest, AReplyBeforeTheWholeBodyEndsTheUploadAndItsConnection)
{
    // Far more than the loopback's socket buffers take while the server reads nothing.
    std::string const bytes = Pattern(48 * 1048576);
    Buffer buffer;
    buffer.Copy(bytes.data(), static_cast<int>(bytes.size()));
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        // The peer answers 413 without reading the body and then closes. A session that looked for
        // a reply only after sending everything would get stuck on full socket buffers.
        HttpPeer peer(R"([{"status": 413, "reason": "Payload Too Large", "body": "too large", "read_body": false,
                           "close": true},
                          {"status": 200, "body": "next"}])",
                      Transport(tls));
        Shared<Http::Session> session = Session(peer.Address("/up"));
        session->_customHeaders = String("Content-Type: application/octet-stream\r\n");
        // Bounds the wait if the upload does stall against a peer that is not reading.
        session->_timeoutSeconds = 10;
        Http::WebResult result;
        session->Post(result, buffer, buffer._size, String());
        EXPECT_EQ(result._status, 413);
        EXPECT_EQ(Payload(result), "too large");

        session->_customHeaders = String();
        session->Get(result, String(), String());
        EXPECT_EQ(Payload(result), "next");
        // Part of the announced body was never sent, so the old connection cannot carry another
        // request; the Get has to open a second one.
        EXPECT_EQ(peer.Field(2, "connection"), "2");
    }
}

TEST_F(HttpBodyStreamingTest, ASinkTakesSuccessfulBodiesAsTheyArrive)
{
    std::string const body = Pattern(300000);
    // The pattern holds arbitrary bytes, which a JSON string in the script could not carry as they
    // are.
    std::string const encoded = ::Qorva::Test::Base64Encode(body);
    struct Case
    {
        char const* name;
        std::string reply;
        bool tls;
        int status;
        // What the sink holds (nullptr: it was never begun) and what the chain holds.
        char const* sunk;
        std::string chain;
    };
    // A marker compared by address, not by content: a row whose sunk is this pointer expects the
    // full pattern, while other non-null values are the expected bytes themselves.
    char const* const whole = "<the body>";
    // The successful rows differ in how the end of the body is known: by Content-Length, by the
    // last chunk (300000 bytes in chunks of 70000 make four full ones and one of 20000), or by the
    // connection closing. In that last case the close is a normal end, not a failure.
    Case const cases[] = {
        {"by length", R"({"status": 200, "body_base64": ")" + encoded + R"("})", false, 200, whole, ""},
        {"chunked", R"({"status": 200, "body_base64": ")" + encoded + R"(", "chunked": 70000})", false, 200, whole, ""},
        {"to the close",
         R"({"raw_base64": ")" +
             ::Qorva::Test::Base64Encode("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/json\r\n\r\n" +
                                         body) +
             R"(", "close": true})",
         false, 200, whole, ""},
        {"by length over tls", R"({"status": 200, "body_base64": ")" + encoded + R"(", "write_size": 1000})", true,
         200, whole, ""},
        {"empty", R"({"status": 204, "body": ""})", false, 204, "", ""},
        {"an error reply stays in the result", R"({"status": 404, "reason": "Not Found", "body": "missing"})", false,
         404, nullptr, "missing"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        HttpPeer peer("[" + row.reply + "]", Transport(row.tls));
        Shared<Http::Session> session = Session(peer.Address("/download"));
        RecordingSink sink;
        Http::WebResult result;
        result._returnAsChain = true;
        result._bodySink = &sink;
        session->Get(result, String("*/*"), String());
        EXPECT_EQ(result._status, row.status);
        // The chain stays empty whenever the sink took the body, so the bytes are not kept twice.
        // Only the 404 leaves its text here.
        EXPECT_EQ(ChainBytes(result), row.chain);
        // An error reply must not touch the sink at all, otherwise its text could end up where the
        // caller expects the download.
        if (row.sunk == nullptr) {
            EXPECT_EQ(sink.begins, 0);
            EXPECT_EQ(result._sinkBytes, 0);
            continue;
        }
        std::string expected = row.sunk == whole ? body : std::string(row.sunk);
        // This covers the empty 204 as well: the sink is begun and ended once even though no byte
        // arrives.
        EXPECT_EQ(sink.begins, 1);
        EXPECT_EQ(sink.ends, 1);
        EXPECT_TRUE(sink.bytes == expected) << sink.bytes.size() << " bytes arrived";
        EXPECT_EQ(result._sinkBytes, static_cast<int64_t>(expected.size()));
    }
}

TEST_F(HttpBodyStreamingTest, AReaderSlowerThanTheServerLosesNothing)
{
    // Several times what the connection queues for a reader before it stops reading.
    std::string const body = Pattern(3 * 4194304 + 4321);
    std::string const file = BodyFile(body);
    struct Case
    {
        char const* name;
        bool tls;
        bool sink;
    };
    // The chain row has no slow sink; it checks that the same large body also arrives whole when
    // the result itself holds it.
    Case const cases[] = {
        {"slow sink", false, true},
        {"slow sink over tls", true, true},
        {"chain", false, false},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        HttpPeer peer(R"([{"status": 200, "body_file": ")" + file + R"(", "headers": [["Content-Type", "application/zip"]]},
                          {"status": 200, "body": "next"}])",
                      Transport(row.tls));
        Shared<Http::Session> session = Session(peer.Address("/download"));
        RecordingSink sink;
        sink.slow = true;
        Http::WebResult result;
        result._returnAsChain = true;
        result._bodySink = row.sink ? &sink : nullptr;
        session->Get(result, String("*/*"), String());
        EXPECT_EQ(result._status, 200);
        // Reads from whichever place the row sent the body to; the other one is not looked at.
        std::string arrived = row.sink ? sink.bytes : ChainBytes(result);
        EXPECT_TRUE(arrived == body) << arrived.size() << " bytes arrived";

        // The connection reads on for the next request.
        result._bodySink = nullptr;
        session->Get(result, String("*/*"), String());
        EXPECT_EQ(ChainBytes(result), "next");
        // Still connection 1: a pause in reading must end with the stream exactly at the end of
        // the first reply, with nothing left over and no reconnect.
        EXPECT_EQ(peer.Field(2, "connection"), "1");
    }
}

TEST_F(HttpBodyStreamingTest, ASinkBodyThatIsNotWholeFailsTheRequest)
{
    struct Case
    {
        char const* name;
        std::string reply;
        bool sink;
        int64_t limit;
        int status;
        char const* sunk;
    };
    // A piece of JSON, not of HTTP: it opens a string that each row closes. In the raw literal
    // \r\n stays as escapes, which become real line ends when the script is parsed.
    std::string const partial = R"("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: )";
    // The long length, 6442450944, is six times 2^30. Cut to 32 bits it would be 2147483648,
    // negative as a signed int. Without a sink it is refused as unsupported; with one, the seven
    // bytes that arrive are delivered and the cut-off then gives StatusNoResponse.
    Case const cases[] = {
        {"the sink refuses a write", R"({"status": 200, "body": "0123456789"})", true, 0,
         Http::WebResult::StatusUnsupported, ""},
        {"cut off before the announced length", "{\"raw\": " + partial + R"(100\r\n\r\npartial", "close": true})",
         true, -1, Http::WebResult::StatusNoResponse, "partial"},
        // A sink takes a body longer than 32 bits can count; only the cut-off ends this one.
        {"a length beyond 32 bits, sink", "{\"raw\": " + partial + R"(6442450944\r\n\r\npartial", "close": true})",
         true, -1, Http::WebResult::StatusNoResponse, "partial"},
        {"a length beyond 32 bits, no sink", "{\"raw\": " + partial + R"(6442450944\r\n\r\npartial", "close": true})",
         false, -1, Http::WebResult::StatusUnsupported, ""},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        HttpPeer peer("[" + row.reply + R"(, {"status": 200, "body": "next"}])");
        Shared<Http::Session> session = Session(peer.Address("/download"));
        RecordingSink sink;
        sink.limit = row.limit;
        Http::WebResult result;
        result._returnAsChain = true;
        result._bodySink = row.sink ? &sink : nullptr;
        session->Get(result, String("*/*"), String());
        EXPECT_EQ(result._status, row.status);
        // End is the sign that a body is whole, so it must not come after a refusal or a cut-off.
        EXPECT_EQ(sink.ends, 0);
        // Bytes that came before the failure stay in the sink. Whoever owns it has to go by the
        // status or by End, not by the presence of data.
        EXPECT_EQ(sink.bytes, row.sunk);

        // Nothing of the failed reply is read as the next one.
        result._bodySink = nullptr;
        session->Get(result, String("*/*"), String());
        EXPECT_EQ(ChainBytes(result), "next");
        // In the first row the script does not ask the peer to close, so the session itself has to
        // drop the connection after the sink's refusal.
        EXPECT_EQ(peer.Field(2, "connection"), "2");
    }
}

TEST_F(HttpBodyStreamingTest, AFileSinkKeepsExactlyOneWholeBody)
{
    std::string const body = Pattern(200000);
    // Announces 200000 bytes but sends seven and closes, so the first attempt fails with a partly
    // filled file.
    HttpPeer peer(R"([{"raw": "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\npartial", "close": true},
                      {"status": 200, "body_base64": ")" +
                  ::Qorva::Test::Base64Encode(body) + R"(", "headers": [["Content-Type", "application/zip"]]}])");
    Shared<Http::Session> session = Session(peer.Address("/download"));
    File file;
    // The sink works on the caller's File, which is declared first and therefore outlives it.
    Http::FileBodySink sink(file);
    Http::WebResult result;
    result._returnAsChain = true;
    result._bodySink = &sink;
    session->Get(result, String("*/*"), String());
    EXPECT_EQ(result._status, Http::WebResult::StatusNoResponse);
    // The name has to be taken now: the next attempt points the same File at another file, and the
    // old name is needed to show that the first one is gone.
    std::string cutOff = Text(file.GetName());
    EXPECT_EQ(::Qorva::Test::ReadWholeFile(cutOff), "partial");

    // The next attempt starts a new file; the cut-off one is gone.
    session->Get(result, String("*/*"), String());
    EXPECT_EQ(result._status, 200);
    std::string kept = Text(file.GetName());
    EXPECT_FALSE(File::Exists(String(cutOff)));
    EXPECT_TRUE(::Qorva::Test::ReadWholeFile(kept) == body);
    // Counts the latest attempt alone: 200000, not 200007 with the seven bytes of the failed one.
    EXPECT_EQ(sink.GetBytes(), static_cast<int64_t>(body.size()));
    EXPECT_EQ(sink.GetFailure(), Http::FileBodySink::Failure::None);

    // The caller's close deletes it.
    file.Close();
    EXPECT_FALSE(File::Exists(String(kept)));
}

TEST_F(HttpBodyStreamingTest, LargeChainBodiesArriveWholeInEveryFraming)
{
    // Several times what the reader maps ahead of the bytes, ending inside a stretch; chunks
    // larger than one stretch, so each new chunk's buffer is mapped from its own start.
    std::string const body = Pattern(9 * 1048576 + 4321);
    std::string const file = BodyFile(body);
    struct Case
    {
        char const* name;
        bool tls;
        // JSON text spliced into the reply object after its headers. It brings its own leading
        // comma, so an empty value leaves the script valid.
        char const* framing;
    };
    // With chunks of 5242880 bytes the body of 9441505 splits into one full chunk and one of
    // 4198625, so a chunk boundary falls in the middle of the data.
    Case const cases[] = {
        {"length", false, ""},
        {"length over tls", true, ""},
        {"chunks of 5 MiB", false, R"(, "chunked": 5242880)"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        HttpPeer peer(R"([{"status": 200, "body_file": ")" + file + R"(", "headers": [["Content-Type", "application/zip"]])" +
                          row.framing + R"(}])",
                      Transport(row.tls));
        Shared<Http::Session> session = Session(peer.Address("/download"));
        session->_timeoutSeconds = 120;
        Http::WebResult result;
        // No sink is set, so the whole body has to be gathered in the chain.
        result._returnAsChain = true;
        session->Get(result, String("*/*"), String());
        EXPECT_EQ(result._status, 200);
        std::string arrived = ChainBytes(result);
        EXPECT_TRUE(arrived == body) << arrived.size() << " bytes arrived";
    }
}
