// What a session keeps of a reply body the caller does not read (an error's, or one marked
// unused), the bound and the deadline of one it reads, the server name it sends, and the words
// of a refused certificate.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <openssl/x509_vfy.h>

#include "Core/Net/Http/HttpBodyText.h"
#include "Core/Net/Http/HttpFailure.h"
#include "Core/Net/Http/HttpFileBodySink.h"
#include "HttpTestSupport.h"
#include "Support/FloodServer.h"
#include "Support/TickingReplyClock.h"

using namespace Qorva;
using namespace Qorva::HttpTest;
using Qorva::Test::FloodServer;
using Qorva::Test::JsonField;
using Qorva::Test::PeakGrowthInUse;

namespace {

// Drives real sessions over TLS against a local server that can send more than anyone should keep,
// and compares what lands in the result with what the server recorded. A test sets its limits on
// the session first, then calls Get, then reads the status, the refusal and the body. An unread
// body past its limit is cut but keeps its status, while a reply the caller reads is refused whole
// and loses it. A second Get on the same session shows through the server's connection number
// whether the first connection was used again.
int64_t const FiftyMegabytes = int64_t(50) << 20;

class HttpReplyBoundTest : public HttpFixture
{
protected:
    // The server's address on the host given.
    static std::string Address(FloodServer const& server, std::string const& host = "127.0.0.1")
    {
        return "https://" + host + ":" + std::to_string(server.Port()) + "/api";
    }
};

} // namespace

// A body goes unread here for one of two reasons: the status is an error, or the caller set
// _bodyUnused on a 200. Both must end in the same cut, whichever way the body is framed and
// whether it is kept as text or as a chain.
TEST_F(HttpReplyBoundTest, ABodyTheCallerDoesNotReadIsCutAtItsBoundAndTheConnectionClosed)
{
    struct Row
    {
        char const* name;
        FloodServer::Reply reply;
        bool unused;
        // Picks where the kept bytes are looked for: in the chain, or in the text payload.
        bool chain;
    };
    // A reply is given as status, length, endless or not, and framing. The endless rows never
    // finish, so a session that tried to drain the rest before returning would hang here.
    Row const rows[] = {
        {"500, 50 MB by length, text", {500, FiftyMegabytes, false, "length"}, false, false},
        {"500, 50 MB in chunks, chain", {500, FiftyMegabytes, false, "chunked"}, false, true},
        {"404, endless to the close, text", {404, 0, true, "close"}, false, false},
        {"503, endless in chunks, chain", {503, 0, true, "chunked"}, false, true},
        {"500, endless by a length of 2^50", {500, 0, true, "length"}, false, true},
        {"200 not read, 50 MB by length", {200, FiftyMegabytes, false, "length"}, true, false},
        {"200 not read, endless in chunks", {200, 0, true, "chunked"}, true, true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // A server and a session of the row's own start the connection count afresh, which the
        // check for connection "2" relies on.
        FloodServer server(row.reply);
        Shared<Http::Session> session = Session(Address(server));
        Http::WebResult result;
        result._returnAsChain = row.chain;
        result._bodyUnused = row.unused;
        session->Get(result, String(), String());
        EXPECT_EQ(result._status, row.reply.status);
        EXPECT_TRUE(result._bodyCut);
        // The cut shows only once a byte past the bound has come, hence the 1 added. It is a lower
        // limit because an endless chunked body, or one that runs to the close, never tells its
        // full length.
        EXPECT_GE(result._cutBodyLength, Http::Session::MaxUnusedBody + 1);
        size_t const kept = row.chain ? ChainBytes(result).size() : Payload(result).size();
        // Exactly the bound is kept: what a last read brought in beyond it must be dropped.
        EXPECT_EQ(kept, static_cast<size_t>(Http::Session::MaxUnusedBody));
        // The trace says the body went on past what it shows.
        std::string const shown = Text(ResultBodyForTrace(result));
        EXPECT_NE(shown.find("... (at least "), std::string::npos) << shown.substr(shown.size() - 80);
        EXPECT_TRUE(Logged("the rest is not read, and the connection is closed"));

        // The rest of that body never passes for the next reply: it goes over a new connection.
        session->Get(result, String(), String());
        // The same result object serves both calls, so the second must set it anew rather than
        // build on the cut body of the first.
        EXPECT_EQ(result._status, row.reply.status);
        // Index 1 is the second request, and "2" says that it came in on the second connection the
        // server took.
        EXPECT_EQ(JsonField(server.Requests(2)[1], "connection"), "2");
        // Without this the next row's search of the log could be met by the line this row left
        // there.
        ClearLog();
    }
}

// The other side of the cut: a body that ends within its limit is whole, is not marked as cut, and
// leaves the connection fit for another request.
TEST_F(HttpReplyBoundTest, ABodyWithinTheBoundOrOneTheCallerReadsIsKeptWhole)
{
    struct Row
    {
        char const* name;
        FloodServer::Reply reply;
        size_t kept;
    };
    // The first row sits exactly on the limit, so together with the Max + 1 above it fixes the
    // edge: MaxUnusedBody bytes are kept, one more is a cut. The last row is a 200 that is not
    // marked unused, so its 3,145,728 bytes must all arrive.
    Row const rows[] = {
        // An error's body up to the bound: a SOAP fault or an array's error text is read whole.
        {"500 at the bound", {500, Http::Session::MaxUnusedBody, false, "length"},
         static_cast<size_t>(Http::Session::MaxUnusedBody)},
        {"422 of 2 KB in chunks", {422, 2048, false, "chunked"}, 2048},
        // A reply the caller reads keeps the bound of its own.
        {"200 of 3 MB", {200, 3 << 20, false, "length"}, size_t(3) << 20},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        FloodServer server(row.reply);
        Shared<Http::Session> session = Session(Address(server));
        Http::WebResult result;
        result._returnAsChain = true;
        session->Get(result, String(), String());
        EXPECT_EQ(result._status, row.reply.status);
        EXPECT_FALSE(result._bodyCut);
        EXPECT_EQ(ChainBytes(result).size(), row.kept);
        // Read to its end, the reply leaves the connection for the next request.
        session->Get(result, String(), String());
        // Reuse needs the framing read to its end too. In the chunked row that includes the
        // closing empty chunk, which would otherwise be taken for the start of the next reply.
        EXPECT_EQ(JsonField(server.Requests(2)[1], "connection"), "1");
    }
}

// The server name of the TLS handshake is for DNS names, so a literal address must leave it out.
// The server writes down what it was sent, and the test reads it from there.
TEST_F(HttpReplyBoundTest, AHostNameIsTheServerNameAndAnAddressSendsNone)
{
    struct Row
    {
        char const* host;
        // The address to listen on is given bare, while the same IPv6 address needs brackets as a
        // URL host: "::1" here, "[::1]" there.
        char const* listen;
        // "null" is the text that stands for no name sent at all, as opposed to an empty one.
        char const* sni;
    };
    Row const rows[] = {
        {"localhost", "127.0.0.1", "localhost"},
        // A final dot marks the name complete; the name itself goes out, as DNS reads it.
        {"localhost.", "127.0.0.1", "localhost"},
        {"127.0.0.1", "127.0.0.1", "null"},
        {"[::1]", "::1", "null"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.host);
        // The certificate is named just to reach the listen address behind it; the body is empty,
        // as the handshake is what counts.
        FloodServer server({200, 0, false, "length"}, Qorva::Test::TestCertificates::Shared().Server(), row.listen);
        Shared<Http::Session> session = Session(Address(server, row.host));
        Http::WebResult result;
        session->Get(result, String(), String());
        // A 200 also means that the certificate was accepted for this form of the host, the one
        // with the final dot included. If not, the cause is printed with the failure.
        EXPECT_EQ(result._status, 200) << Text(HttpFailureCause(result));
        EXPECT_EQ(JsonField(server.Requests(1)[0], "sni"), row.sni);
    }
}

// The words depend on both the certificate and the host asked for, so the rows vary the two
// separately.
TEST_F(HttpReplyBoundTest, ARefusedCertificateSaysWhyBesideItsFingerprint)
{
    struct Row
    {
        char const* name;
        Qorva::Test::TestCertificate const* certificate;
        char const* host;
        char const* why;
    };
    // The rows hold pointers into this shared set, which has to stay alive while they are used.
    auto const& set = Qorva::Test::TestCertificates::Shared();
    // The first two rows present one certificate and differ in the host alone: a name and an
    // address get words of their own. The last row has two faults, and both are told, joined by
    // "and".
    Row const rows[] = {
        {"another name", &set.OtherHost(), "localhost", "it was issued for another name"},
        {"another address", &set.OtherHost(), "127.0.0.1", "it was issued for another address"},
        {"self-signed", &set.Untrusted(), "localhost", "it is self-signed, and not trusted"},
        // Issued by the client CA, which the meta tag does not trust for servers, and sent alone;
        // it names no server at all.
        {"an issuer not trusted", &set.Client(), "localhost",
         "it was issued for another name and its issuer is not trusted and was not sent with it: the server may "
         "leave out an intermediate certificate"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        FloodServer server({200, 0, false, "length"}, *row.certificate);
        Shared<Http::Session> session = Session(Address(server, row.host));
        Http::WebResult result;
        session->Get(result, String(), String());
        // The whole sentence is compared. Its fingerprint is worked out from the certificate the
        // server was given, so it must be that of the certificate presented and not of another in
        // the store.
        EXPECT_EQ(Text(HttpFailureCause(result)), std::string("its certificate was refused: ") + row.why +
                                                      " (SHA-256 fingerprint " + row.certificate->Sha256Fingerprint() +
                                                      ")");
    }
}

// Calls the wording function directly, without a server, which reaches results such as a revoked
// certificate that the test above does not produce.
TEST(HttpCertificateWordsTest, EachVerifyResultIsSaidInWords)
{
    struct Row
    {
        // OpenSSL hands out verify results as long, so the codes are kept in that type.
        long reason;
        char const* words;
    };
    // The code for a missing local issuer gives the short words here, without the remark on an
    // intermediate certificate that the test above expects. The path length row quotes OpenSSL's
    // own text, so it would fail if the library worded that error differently. X509_V_OK has no
    // words, as nothing was refused.
    Row const rows[] = {
        {X509_V_ERR_CERT_HAS_EXPIRED, "it has expired"},
        {X509_V_ERR_CERT_NOT_YET_VALID, "it is not valid yet"},
        {X509_V_ERR_HOSTNAME_MISMATCH, "it was issued for another name"},
        {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "it is self-signed, and not trusted"},
        {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "its issuer is not trusted"},
        {X509_V_ERR_CERT_REVOKED, "it has been revoked"},
        // One without a row of its own is said in the library's words.
        {X509_V_ERR_PATH_LENGTH_EXCEEDED, "the TLS library says: path length constraint exceeded"},
        {X509_V_OK, ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.reason);
        EXPECT_EQ(Text(CertificateRefusalWords(row.reason)), row.words);
    }
}

TEST_F(HttpReplyBoundTest, AReplyTheCallerReadsPastItsBoundIsRefusedUnreadAndSaidAsTooLarge)
{
    // The expected sentence below says "1 MB", so this value and that text have to change
    // together.
    int64_t const bound = int64_t(1) << 20;
    struct Row
    {
        char const* name;
        FloodServer::Reply reply;
        bool chain;
    };
    // A length can be judged from the header, but chunks and a body that runs to the close have to
    // be counted as they come. The last row sends 1,048,577 bytes, the smallest size that must be
    // refused.
    Row const rows[] = {
        {"100 MB by length, text", {200, int64_t(100) << 20, false, "length"}, false},
        {"100 MB in chunks, chain", {200, int64_t(100) << 20, false, "chunked"}, true},
        {"endless in chunks, chain", {200, 0, true, "chunked"}, true},
        {"endless to the close, text", {200, 0, true, "close"}, false},
        {"a length of 2^50, chain", {200, 0, true, "length"}, true},
        {"one byte past the bound, chain", {200, bound + 1, false, "length"}, true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        FloodServer server(row.reply);
        Shared<Http::Session> session = Session(Address(server));
        // The bound belongs to the session, so it must be in place before Get starts to read.
        session->_replyBound = bound;
        Http::WebResult result;
        result._returnAsChain = row.chain;
        session->Get(result, String(), String());
        // The server did answer 200, but a refused reply does not keep that status. A caller that
        // looks at the status alone therefore cannot take it for a success.
        EXPECT_EQ(result._status, Http::WebResult::StatusUnsupported);
        EXPECT_EQ(result._refusal, HttpReplyRefusal::TooLarge);
        EXPECT_EQ(Text(HttpFailureCause(result)),
                  "its reply was larger than 1 MB, the most the collector takes of it: it was refused unread");
        // Nothing of it is handed on, and no retry mends it.
        EXPECT_EQ(row.chain ? ChainBytes(result) : Payload(result), row.chain ? "" : "<none>");
        EXPECT_TRUE(IsHttpRefusal(result));
        // The connection, its rest unread, carries no further request.
        session->Get(result, String(), String());
        EXPECT_EQ(JsonField(server.Requests(2)[1], "connection"), "2");
    }
}

// Pairs with the last row above: 1,048,576 bytes pass and one more is refused. Both framings are
// tried because a chunked body does not announce that it will stop at the bound.
TEST_F(HttpReplyBoundTest, AReplyAtItsBoundIsKeptWhole)
{
    int64_t const bound = int64_t(1) << 20;
    for (char const* framing : {"length", "chunked"}) {
        SCOPED_TRACE(framing);
        FloodServer server({200, bound, false, framing});
        Shared<Http::Session> session = Session(Address(server));
        session->_replyBound = bound;
        Http::WebResult result;
        result._returnAsChain = true;
        session->Get(result, String(), String());
        EXPECT_EQ(result._status, 200);
        EXPECT_EQ(result._refusal, HttpReplyRefusal::None);
        EXPECT_EQ(ChainBytes(result).size(), static_cast<size_t>(bound));
    }
}

TEST_F(HttpReplyBoundTest, AReplyPastItsBoundCostsNoMoreMemoryThanTheBound)
{
    int64_t const bound = int64_t(1) << 20;
    // An empty text means the memory stayed within the limit; otherwise the text is printed with
    // the failure.
    EXPECT_EQ(PeakGrowthInUse(bound, "json", false,
                              [&](FloodServer const& server) {
                                  // Session and result live inside the callback, so what they hold
                                  // is released before it returns.
                                  Shared<Http::Session> session = Session(Address(server));
                                  session->_replyBound = bound;
                                  Http::WebResult result;
                                  result._returnAsChain = true;
                                  session->Get(result, String(), String());
                              }),
              "");
}

TEST_F(HttpReplyBoundTest, AFileBoundReplyOfAGigabyteIsWrittenAsItArrivesInConstantMemory)
{
    // The server makes each gigabyte as it sends it; the collector's own file writer puts it in
    // the temporary folder (a gigabyte free there for a few seconds), and closing deletes it.
    int64_t const gigabyte = int64_t(1) << 30;
    // The rows run in this order. The warm-up sends the same 64 bytes as the small body, so what
    // is allocated once on first use falls to it and not to the row after it.
    std::vector<Qorva::Test::PeakRow> const rows = {
        {"warm-up", {200, 64, false, "length"}},
        {"a small body", {200, 64, false, "length"}},
        {"a gigabyte by length", {200, gigabyte, false, "length"}},
        {"a gigabyte in chunks", {200, gigabyte, false, "chunked"}},
    };
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks in a quarantine of up to 256 MB before it reuses them:
    // a gigabyte through the socket's buffers fills it, whatever the program holds.
    int64_t const bound = Qorva::Test::FloodPeakBound + (int64_t(256) << 20);
#else
    int64_t const bound = Qorva::Test::FloodPeakBound;
#endif
    // Filled by the callback, one entry a run, and checked after the last row.
    std::vector<int64_t> written;
    // "a small body" names a row of the list above, so the two spellings must stay the same.
    EXPECT_EQ(Qorva::Test::PeakGrowthOverRows(rows, "a small body", bound,
                                              [&](FloodServer const& server) {
                                                  Shared<Http::Session> session = Session(Address(server));
                                                  File file;
                                                  // The sink works on the file and the result points
                                                  // at the sink, so both must outlive Get; neither
                                                  // pointer nor reference keeps them alive.
                                                  Http::FileBodySink sink(file);
                                                  Http::WebResult result;
                                                  result._returnAsChain = true;
                                                  result._bodySink = &sink;
                                                  session->Get(result, String(), String());
                                                  EXPECT_EQ(result._status, 200);
                                                  EXPECT_EQ(sink.GetFailure(), Http::FileBodySink::Failure::None);
                                                  // The sink's own count is held against the size on
                                                  // disk, so bytes counted but not written would show.
                                                  EXPECT_EQ(file.GetFileSize(), sink.GetBytes());
                                                  written.push_back(sink.GetBytes());
                                                  // Comes after the size is read, and frees the disk
                                                  // space before the next gigabyte is written.
                                                  file.Close();
                                              }),
              "");
    // Shows that the callback ran once a row and that the large bodies came through whole,
    // 1,073,741,824 bytes each. A low memory peak alone could also come from a transfer that
    // stopped early.
    EXPECT_EQ(written, (std::vector<int64_t>{64, 64, gigabyte, gigabyte}));
}

// Headers have two limits, one for a single line and one for the whole block. The bodies are
// empty, so the refusal can come from the headers alone.
TEST_F(HttpReplyBoundTest, AnOversizedHeaderIsSaidAsSuch)
{
    struct Row
    {
        char const* name;
        FloodServer::Reply reply;
        HttpReplyRefusal refusal;
        char const* cause;
    };
    // The first row's line is 102,400 bytes against a limit of 65,536. The second has no long line
    // but never ends, so the limit on the whole block must stop it.
    Row const rows[] = {
        {"a header line of 100 KB", {200, 0, false, "length", "pattern", "", "line", 100 * 1024},
         HttpReplyRefusal::HeaderLineTooLong,
         "its reply has a header line longer than 64 KB, the most the collector takes: it was refused unread"},
        {"header lines without end", {200, 0, false, "length", "pattern", "", "lines"},
         HttpReplyRefusal::HeaderTooLarge,
         "its reply's headers were larger than 1 MB, the most the collector takes: it was refused unread"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        FloodServer server(row.reply);
        Shared<Http::Session> session = Session(Address(server));
        Http::WebResult result;
        session->Get(result, String(), String());
        // The status is the same as for a body that is too large; the refusal value is what tells
        // the cases apart.
        EXPECT_EQ(result._status, Http::WebResult::StatusUnsupported);
        EXPECT_EQ(result._refusal, row.refusal);
        EXPECT_EQ(Text(HttpFailureCause(result)), row.cause);
    }
}

// The deadline covers the whole reply, not the gap between two reads: bytes that keep coming do
// not extend it.
TEST_F(HttpReplyBoundTest, AReplyNotWholeByItsDeadlineIsGivenUpHoweverSteadilyItTrickles)
{
    struct Row
    {
        char const* name;
        FloodServer::Reply reply;
    };
    // The last member says which part trickles. The body row would need 100,000 separate bytes,
    // far more than some twenty looks at the clock can bring.
    Row const rows[] = {
        {"a body a byte at a time", {200, 100000, false, "length", "pattern", "", "", 0, "body"}},
        {"header lines one at a time", {200, 0, false, "length", "pattern", "", "", 0, "headers"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        FloodServer server(row.reply);
        // A second a look: each wake-up for a trickled byte moves the deadline nearer.
        Qorva::Test::TickingReplyClock clock(1000);
        Shared<Http::Session> session = Session(Address(server));
        session->_clock = &clock;
        session->_replyDeadlineSeconds = 20;
        Http::WebResult result;
        result._returnAsChain = true;
        session->Get(result, String(), String());
        // A late reply counts as no response, even in the body row, where the server's 200 is sent
        // ahead of the trickle.
        EXPECT_EQ(result._status, Http::WebResult::StatusNoResponse);
        EXPECT_EQ(result._refusal, HttpReplyRefusal::TooSlow);
        // Above zero in the header row too, so header bytes count as part of what was received.
        EXPECT_GT(result._refusalBytes, 0);
        std::string const cause = Text(HttpFailureCause(result));
        // The number of bytes depends on how the reads fall and is taken from the result; the 20
        // seconds are fixed by the setting above.
        EXPECT_EQ(cause, "it sent its reply too slowly: " + std::to_string(result._refusalBytes) +
                             " bytes in 20 s, and a whole reply is awaited 20 s at most");
        // A slow server may be quicker next time: a retry is not ruled out.
        EXPECT_FALSE(IsHttpRefusal(result));
    }
}

// The counterpart with the same clock and deadline. Time moves by looks and not by waiting, so a
// change that made the session look at the clock about twenty times for 2 KB would fail here,
// however fast the transfer.
TEST_F(HttpReplyBoundTest, AWholeReplyWithinItsDeadlineIsTaken)
{
    FloodServer server({200, 2048, false, "length"});
    Qorva::Test::TickingReplyClock clock(1000);
    Shared<Http::Session> session = Session(Address(server));
    session->_clock = &clock;
    session->_replyDeadlineSeconds = 20;
    Http::WebResult result;
    result._returnAsChain = true;
    session->Get(result, String(), String());
    EXPECT_EQ(result._status, 200);
    EXPECT_EQ(ChainBytes(result).size(), 2048u);
}
