// Http::Session against the scripted loopback server: what goes out on the wire, how replies are
// read, and the status every failure ends with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Credentials.h"
#include "Core/Net/Http/HttpFailure.h"
#include "Core/Net/Http/HttpSocket.h"
#include "Core/Strings/Secret.h"
#include "HttpTestSupport.h"
#include "Support/Gate.h"
#include "Support/TickingReplyClock.h"

using namespace Qorva;
using namespace Qorva::HttpTest;

namespace {

using Test::Eventually;

// Turns text into a quoted JSON string so that it can be placed in a server script. Quote,
// backslash, CR and LF are escaped; other bytes pass through as they are, so a control byte such
// as zero would not make valid JSON. Bodies with such bytes go in as base64 instead.
std::string Json(std::string const& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\r': quoted += "\\r"; break;
        case '\n': quoted += "\\n"; break;
        default: quoted += c;
        }
    }
    return quoted + "\"";
}

// A script of raw replies, each sent as it is.
std::string RawScript(std::vector<std::string> const& replies, std::string const& options = "")
{
    std::string script = "[";
    // The options text lands inside each object right after the raw value, so it has to start with
    // its own comma, as in `, "close": true`. The same options apply to every reply of the script.
    for (size_t i = 0; i < replies.size(); ++i)
        script += (i ? "," : "") + std::string("{\"raw\": ") + Json(replies[i]) + options + "}";
    return script + "]";
}

// Joins the status line and the header lines into one string, each closed by a bar, so that a
// single comparison checks their number, order and text.
std::string Head(Http::WebResult const& result)
{
    std::string lines;
    for (String* line : result._headerLines)
        lines += Text(*line) + "|";
    return lines;
}

} // namespace

class HttpSessionTest : public HttpFixture
{
};

TEST_F(HttpSessionTest, RequestsGoOutByteExactAndShareOneConnection)
{
    // With repeat_last the single scripted reply answers all three requests below.
    HttpPeer peer(R"({"responses": [{"status": 200, "body": "<ok/>"}], "repeat_last": true})");
    Shared<Http::Session> session = Session(peer.Address("/svc?x=1"));
    std::string host = "Host: 127.0.0.1:" + std::to_string(peer.Port()) + "\r\n";
    std::string ua = "User-Agent: OSTIV \".40\"\r\n";
    Http::WebResult result;

    Secret password;
    password.SetFromPlainText(String("pw"));
    password.EncryptAndClearPlainText();
    session->Get(result, String("text/xml"), String("bob"), password);
    EXPECT_EQ(result._status, 200);
    EXPECT_EQ(Payload(result), "<ok/>");
    EXPECT_EQ(Head(result), "HTTP/1.1 200 OK|Content-Type: text/xml; charset=utf-8|Content-Length: 5|");
    EXPECT_EQ(peer.RequestBytes(1), "GET /svc?x=1 HTTP/1.1\r\nAccept: text/xml\r\n" + ua + host +
                                        "Authorization: Basic Ym9iOnB3\r\n\r\n");

    // The account carries a domain here, yet the expected Authorization line is the same as for
    // plain bob: the part before the backslash does not go out.
    session->Post(result, Http::Utf8NetworkBuffer{String("<q/>")}, Credentials(String("DOM\\bob"), password));
    EXPECT_EQ(result._status, 200);
    EXPECT_EQ(peer.RequestBytes(2), "POST /svc?x=1 HTTP/1.1\r\n" + ua + host +
                                        "Authorization: Basic Ym9iOnB3\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
                                        "Content-Length: 4\r\n\r\n<q/>");

    Buffer bytes;
    // Five bytes are copied but the Post below passes a length of 3, so the trailing zz must stay
    // off the wire. The leading zero byte shows that the body is sent by length and not as a
    // zero-terminated string.
    bytes.Copy("\x00\x01\x02zz", 5);
    // A Content-Type among the custom headers takes the place of the text/xml one that the Post
    // before sent by default; the expected bytes hold just one such line.
    session->_customHeaders = String("Content-Type: application/json\r\n");
    session->Post(result, bytes, 3, String("Bearer t"));
    EXPECT_EQ(result._status, 200);
    // The expected body is built with an explicit length, since a literal that begins with a zero
    // byte would otherwise turn into an empty string.
    EXPECT_EQ(peer.RequestBytes(3), "POST /svc?x=1 HTTP/1.1\r\n" + ua + host +
                                        "Content-Type: application/json\r\nContent-Length: 3\r\n"
                                        "Authorization: Bearer t\r\n\r\n" + std::string("\x00\x01\x02", 3));
    // Connection numbers start at 1, so a reconnect between the requests would show as a 2 even
    // though every reply was right.
    for (size_t request = 1; request <= 3; ++request)
        EXPECT_EQ(peer.Field(request, "connection"), "1");
}

TEST_F(HttpSessionTest, ManyRequestsInARowEachGetTheirOwnReply)
{
    // Each reply wakes the caller once its bytes are in; one wake-up lost or spent on the wrong
    // request would leave a call waiting for its time-out or holding a neighbour's body.
    int const count = 300;
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        std::string script = "[";
        // Number and length both vary, so a neighbour's body cannot pass for the right one. Body
        // 100, for example, is "reply 100" and three dots, as 100 % 97 is 3.
        for (int i = 0; i < count; ++i)
            script += (i ? "," : "") + std::string(R"({"status": 200, "body": "reply )") + std::to_string(i) +
                      std::string(static_cast<size_t>(i % 97), '.') + "\"}";
        HttpPeer::Options options;
        options.tls = tls;
        HttpPeer peer(script + "]", options);
        Shared<Http::Session> session = Session(peer.Address("/x"));
        Http::WebResult result;
        for (int i = 0; i < count; ++i) {
            session->Get(result, String(), String());
            // These are ASSERTs because one reply out of step would put the following ones out of
            // step too; the first mismatch ends the test and names its request, counted from 1.
            ASSERT_EQ(result._status, 200) << "request " << i + 1;
            ASSERT_EQ(Payload(result), "reply " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), '.'));
        }
        // The last request still came over the first connection, so no lost reply was covered up
        // by a silent reconnect.
        EXPECT_EQ(peer.Field(count, "connection"), "1");
    }
}

TEST_F(HttpSessionTest, ConnectionsAreReusedOnlyWhenTheyCanBe)
{
    struct Case
    {
        char const* name;
        std::string reply;
        bool closeAfterResponse;
        // The server's close follows the reply unannounced: the client can only see it once it
        // has arrived. Every other row's client must drop the connection on its own.
        bool serverCloses;
        char const* secondConnection;
    };
    // The last column is the connection number expected for the second request: "1" when the first
    // connection was used again, "2" when a new one was opened. In the last row the announced
    // length is 1 but six bytes follow the headers; the five left over could be misread as the
    // start of the next reply, so that connection must not serve again.
    Case const cases[] = {
        {"kept alive", R"({"status": 200, "body": "a"})", false, false, "1"},
        {"closed after every response", R"({"status": 200, "body": "a"})", true, false, "2"},
        {"server closes after the reply", R"({"status": 200, "body": "a", "close": true})", false, true, "2"},
        {"reply announces the close",
         R"({"status": 200, "body": "a", "headers": [["Content-Type", "text/xml"], ["Connection", "close"]]})", false,
         false, "2"},
        {"bytes beyond the announced length",
         R"({"raw": "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naEXTRA"})", false, false, "2"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        HttpPeer peer("{\"responses\": [" + row.reply + "], \"repeat_last\": true}");
        Shared<Http::Session> session = Session(peer.Address("/x"));
        session->_closeAfterResponse = row.closeAfterResponse;
        Http::WebResult result;
        for (int i = 0; i < 2; ++i) {
            // The close must have reached the session, not only this machine's kernel: the
            // connection's I/O thread reads it and queues it for the next request to see, unless
            // it came with the reply and was run then. Any event queued after a whole reply is
            // that close, the server sending nothing more.
            if (i > 0 && row.serverCloses) {
                // Any of three states will do: the socket is gone, it is marked as disconnected,
                // or an event waits in its queue. Without this wait the second request could be
                // written to a connection whose close is still on its way, and the row would
                // depend on timing.
                ASSERT_TRUE(Eventually([&] {
                    Shared<Http::Session::HttpSocket> const& socket = session->_socket;
                    return !socket || !socket->_connected || socket->QueuedEvents() > 0;
                }));
            }
            session->Get(result, String(), String());
            // Both rounds must succeed in every row: dropping a connection is invisible to the
            // caller, and the surplus bytes of the last row do not reach the payload.
            EXPECT_EQ(result._status, 200);
            EXPECT_EQ(Payload(result), "a");
        }
        EXPECT_EQ(peer.Field(2, "connection"), row.secondConnection);
    }
}

TEST_F(HttpSessionTest, BodiesEndByLengthChunksOrOrderlyClose)
{
    struct Case
    {
        char const* name;
        std::string reply;
        char const* payload;
    };
    // The rows with one byte per write break the status line, the headers, the chunk sizes and the
    // body at every possible place, so the reader has to resume from any point. The text result of
    // the zero-byte row stops before that byte, while ChainResultsGetTheWholeBody checks that a
    // chain keeps such bytes.
    Case const cases[] = {
        {"by length", R"({"status": 200, "body": "hello world"})", "hello world"},
        {"by length, one byte per write", R"({"status": 200, "body": "hello world", "byte_per_write": true})",
         "hello world"},
        {"empty", R"({"status": 200, "body": ""})", ""},
        {"chunked", R"({"status": 200, "body": "hello world", "chunked": 4})", "hello world"},
        {"chunked, one byte per write", R"({"status": 201, "body": "hello world", "chunked": 3, "byte_per_write": true})",
         "hello world"},
        {"chunk extension",
         R"({"raw": "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\n\r\n"})", "hello"},
        {"to the close",
         R"({"raw": "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/json\r\n\r\n{\"a\": 1}", "close": true})",
         "{\"a\": 1}"},
        {"to the close, one byte per write",
         R"({"raw": "HTTP/1.1 500 Oops\r\nConnection: close\r\n\r\nfault", "close": true, "byte_per_write": true})",
         "fault"},
        {"interim replies passed over",
         R"({"interim": "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n", "status": 200, "body": "after"})",
         "after"},
        {"text up to a zero byte", R"({"status": 200, "body_base64": "YWIAY2Q="})", "ab"},
        {"html content type", R"({"status": 200, "body": "x", "headers": [["Content-Type", "text/html; whatever"]]})",
         "x"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        HttpPeer peer("[" + row.reply + "]");
        Shared<Http::Session> session = Session(peer.Address("/x"));
        Http::WebResult result;
        session->Get(result, String(), String());
        EXPECT_EQ(Payload(result), row.payload);
        // The table carries no status column, so the three codes used by its rows are accepted for
        // each of them. The 500 row shows that the body of an error reply is handed over like any
        // other.
        EXPECT_TRUE(result._status == 200 || result._status == 201 || result._status == 500) << result._status;
    }
}

TEST_F(HttpSessionTest, ChainResultsGetTheWholeBody)
{
    std::string body;
    // The pattern repeats every 251 bytes, a prime, so it never lines up with buffers sized by
    // powers of two. Losing a block of 4096 bytes, for example, would shift what follows by 80
    // (4096 - 16 * 251) and break the comparison. The pattern also includes zero bytes.
    for (int i = 0; i < 300000; ++i)
        body += static_cast<char>(i % 251);
    std::string encoded = ::Qorva::Test::Base64Encode(body);
    // The same body comes first by length and then in chunks, followed by an empty one. All three
    // go into the same result object, so each call also has to replace the chain of the call
    // before it.
    HttpPeer peer(R"({"responses": [{"status": 200, "body_base64": ")" + encoded + R"("},
                     {"status": 200, "body_base64": ")" + encoded + R"(", "chunked": 70000},
                     {"status": 200, "body": ""}]})");
    Shared<Http::Session> session = Session(peer.Address("/x"));
    Http::WebResult result;
    result._returnAsChain = true;
    session->Get(result, String(), String());
    EXPECT_EQ(result._status, 200);
    EXPECT_EQ(ChainBytes(result), body);
    session->Get(result, String(), String());
    EXPECT_EQ(ChainBytes(result), body);
    // An empty body leaves no earlier body behind.
    session->Get(result, String(), String());
    EXPECT_EQ(result._status, 200);
    EXPECT_EQ(ChainBytes(result), "");
}

TEST_F(HttpSessionTest, RepliesOutsideTheRulesEndAsUnsupported)
{
    std::string ok = "HTTP/1.1 200 OK\r\n";
    struct Case
    {
        char const* name;
        std::string reply;
        char const* logged;
    };
    // Several numbers are chosen to look harmless once cut to 32 bits. The length 4294967301 is
    // 2^32 + 5 and would become 5, just the size of "hello"; the chunk size 100000000 is
    // hexadecimal for 2^32 and would become 0, the mark of the last chunk. Both must be refused
    // and not wrapped.
    Case const cases[] = {
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", "Unexpected first HTTP header: HTTP/1.0 200 OK"},
        {"status line alone", ok + "\r\n", "Invalid HTTP headers."},
        {"plain text", ok + "Content-Type: text/plain\r\nContent-Length: 0\r\n\r\n",
         "Unsupported HTTP Content-Type header: Content-Type: text/plain"},
        {"two colons in Content-Type", ok + "Content-Type: a:b\r\n\r\n", "Unexpected HTTP Content-Type header"},
        {"gzip transfer coding", ok + "Transfer-Encoding: gzip\r\n\r\n", "Transfer encoding 'GZIP' is not supported."},
        {"Set-Cookie without colon", ok + "Set-Cookie a=1\r\n\r\n", "Unexpected HTTP Set-Cookie header format"},
        {"Location without colon", ok + "Location /x\r\n\r\n", "Unexpected HTTP Location header format"},
        {"negative length", ok + "Content-Length: -5\r\n\r\nhello", "Unsupported HTTP Content-Length header"},
        {"length beyond 32 bits", ok + "Content-Length: 4294967301\r\n\r\nhello", "Unsupported HTTP Content-Length"},
        {"length without digits", ok + "Content-Length: many\r\n\r\nhello", "Unsupported HTTP Content-Length header"},
        {"chunk size beyond 32 bits", ok + "Transfer-Encoding: chunked\r\n\r\n100000000\r\nhello\r\n0\r\n\r\n",
         "Unsupported chunk size: '100000000'"},
        {"negative chunk size", ok + "Transfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n",
         "Unsupported chunk size: '-5'"},
        {"chunk size without digits", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
         "Unsupported chunk size"},
        {"chunk data too long", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n",
         "Unexpected chunk format.  No carriage return."},
        {"CR without LF after a chunk", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\rX0\r\n\r\n",
         "Unexpected chunk format.  No line break."},
        {"trailer after the last chunk", ok + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\r\n\r\n",
         "Unexpected chunk format.  No carriage return."},
        {"header line without end", ok + "X-Long: " + std::string(70000, 'a') + "\r\n\r\n",
         "HTTP header line exceeds 65536 bytes."},
        {"endless header block", ok + [] {
             std::string lines;
             // Each line is short, so the limit for a single line is not what stops this reply.
             // Together the 60000 lines come to 1368890 bytes (18 fixed bytes each plus 288890
             // digits), which is beyond the 1048576 allowed for the block.
             for (int i = 0; i < 60000; ++i)
                 lines += "X-Header-" + std::to_string(i) + ": value\r\n";
             return lines;
         }() + "\r\n",
         "HTTP header block exceeds 1048576 bytes."},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        HttpPeer peer(RawScript({row.reply}));
        Shared<Http::Session> session = Session(peer.Address("/x"));
        Http::WebResult result;
        // The result starts with a payload of its own, so the check below can tell a payload left
        // alone from one that was emptied or partly filled.
        result._payload.Assign(CanBeNullTransfer<FixedString>(new FixedString(std::string("previous"))));
        // The log is cleared for each row; otherwise a message from an earlier row with similar
        // wording could satisfy the check.
        ClearLog();
        session->Get(result, String(), String());
        EXPECT_EQ(result._status, 3);
        EXPECT_EQ(Payload(result), "previous");
        // The table may hold just the beginning of a message, as Logged looks for a part of the
        // log.
        EXPECT_TRUE(Logged(std::string("[ERROR] ") + row.logged));
    }
}

TEST_F(HttpSessionTest, TextBodiesOfOneHundredMegabytesAreRefusedBeforeTheyArrive)
{
    // 104857600 is 100 * 1024 * 1024, and 6400000 is the same number in hexadecimal, as chunk
    // sizes are written. The third reply announces 63fffff, one byte less, and so marks the edge
    // of the limit from the allowed side.
    std::string announced[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\nonly a little",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6400000\r\nonly a little",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n63fffff\r\n",
    };
    // The server closes after each reply. The third needs this to end, because its announced body
    // never comes.
    HttpPeer peer(RawScript({announced[0], announced[1], announced[2]}, R"(, "close": true)"));
    Shared<Http::Session> session = Session(peer.Address("/x"));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Http::WebResult result;
        result._payload.Assign(CanBeNullTransfer<FixedString>(new FixedString(std::string("previous"))));
        ClearLog();
        session->Get(result, String(), String());
        EXPECT_EQ(result._status, 3);
        // Unlike the replies refused in RepliesOutsideTheRulesEndAsUnsupported, these leave an
        // empty payload and not the previous one.
        EXPECT_EQ(Payload(result), "");
        EXPECT_TRUE(Logged("[ERROR] HTTP Response Payload size exceeds 100 MBs."));
    }
    // One byte less is allowed to begin; the connection then ends before the body does.
    Http::WebResult result;
    // Status 0 and not 3 shows that the size was accepted and that the missing bytes made the call
    // fail.
    session->Get(result, String(), String());
    EXPECT_EQ(result._status, 0);
}

TEST_F(HttpSessionTest, CutOffBodiesFailInsteadOfPassingAsComplete)
{
    struct Case
    {
        char const* name;
        std::string reply;
    };
    // A close ends a body properly only when neither a length nor chunks frame it. The third row
    // announces 100 bytes and delivers the 7 of "partial"; the fourth opens a chunk of hexadecimal
    // 10, which is 16, and delivers the same 7. The last row gives no length, no chunks and no
    // Connection: close, so nothing tells the client where the reply ends.
    Case const cases[] = {
        {"reset during a close-delimited body",
         R"({"raw": "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\npartial", "reset": true})"},
        {"stalled during a close-delimited body", R"({"steps": [{"send": "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\npartial"}, {"pause": 3}]})"},
        {"orderly close before the announced length",
         R"({"raw": "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 100\r\n\r\npartial", "close": true})"},
        {"orderly close inside a chunk",
         R"({"raw": "HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n10\r\npartial", "close": true})"},
        {"no framing at all", R"({"steps": [{"send": "HTTP/1.1 204 No Content\r\nX: y\r\n\r\n"}, {"pause": 3}]})"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        HttpPeer peer("[" + row.reply + "]");
        Shared<Http::Session> session = Session(peer.Address("/x"));
        session->_timeoutSeconds = 1;
        // Half a minute a look: a body that stopped is given up by its pace within a few looks.
        Qorva::Test::TickingReplyClock clock(30000);
        // The session reads time from this clock, so a stalled body runs out of time without the
        // test having to wait that long.
        session->_clock = &clock;
        Http::WebResult result;
        result._payload.Assign(CanBeNullTransfer<FixedString>(new FixedString(std::string("previous"))));
        session->Get(result, String(), String());
        EXPECT_EQ(result._status, 0);
        // The text "partial" did arrive in most rows but must not reach the caller, who keeps the
        // payload from before the call.
        EXPECT_EQ(Payload(result), "previous");
    }
}

TEST_F(HttpSessionTest, ExpectContinueSendsTheBodyOnlyAfterTheInterimReply)
{
    // The first reply uses the server's default of sending an interim reply; the second turns that
    // off and answers with 417 straight away.
    HttpPeer peer(R"([{"status": 200, "body": "stored"},
                      {"status": 417, "reason": "Expectation Failed", "body": "", "continue": false},
                      {"status": 200, "body": "again"}])");
    Shared<Http::Session> session = Session(peer.Address("/up"));
    // The custom headers stay set on the session, so both POSTs below ask for the interim reply.
    session->_customHeaders = String("Content-Type: application/json\r\nExpect: 100-continue\r\n");
    Http::WebResult result;
    session->Post(result, Http::Utf8NetworkBuffer{String("{\"k\": 1}")}, String());
    EXPECT_EQ(result._status, 200);
    EXPECT_EQ(Payload(result), "stored");
    EXPECT_EQ(peer.Field(1, "continue_sent"), "true");
    // No body byte had come in before the server sent its interim reply; the 8 bytes of {"k": 1}
    // followed afterwards.
    EXPECT_EQ(peer.Field(1, "early_body_bytes"), "0");
    EXPECT_EQ(peer.Field(1, "body_length"), "8");

    // Refused without the interim reply: the held body is never sent.
    session->Post(result, Http::Utf8NetworkBuffer{String("{\"k\": 2}")}, String());
    EXPECT_EQ(result._status, 417);
    EXPECT_EQ(peer.Field(2, "body_length"), "0");
    // The first connection was not used again although its request succeeded: asking for the
    // interim reply makes the session close after each response.
    EXPECT_EQ(peer.Field(2, "connection"), "2");

    // The forced close stays on: a plain GET opens a new connection too.
    session->_customHeaders = String();
    session->Get(result, String(), String());
    EXPECT_EQ(Payload(result), "again");
    EXPECT_EQ(peer.Field(3, "connection"), "3");
}

TEST_F(HttpSessionTest, CompressedPostArrivesWithItsLength)
{
    HttpPeer peer(R"([{"status": 200, "body": ""}])");
    Shared<Http::Session> session = Session(peer.Address("/z"));
    session->_gzipPayload = true;
    Http::WebResult result;
    std::string text(20000, 'q');
    session->Post(result, Http::Utf8NetworkBuffer{String(text)}, String());
    EXPECT_EQ(result._status, 200);
    EXPECT_EQ(Payload(result), "");
    std::string request = peer.RequestBytes(1);
    // The first blank line ends the header block, so what follows it is the body as sent; the 4
    // skips the two line breaks themselves.
    std::string body = request.substr(request.find("\r\n\r\n") + 4);
    EXPECT_EQ(peer.Field(1, "complete"), "true");
    // Content-Length has to give the compressed size. Had the 20000 bytes of the original text
    // been announced, the server would wait for bytes that never come.
    EXPECT_NE(request.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    // These two bytes open every gzip stream, so the body really was compressed and not just
    // labelled so.
    EXPECT_EQ(body.substr(0, 2), "\x1f\x8b");
}

TEST_F(HttpSessionTest, CookiesAndLocationFromReplies)
{
    // The first cookie is bound to /api and its value contains equals signs, so name and value
    // must be split at the first one only. The second names no path. The spaces around the
    // Location value are there to be trimmed.
    HttpPeer peer(R"([
        {"status": 302, "body": "", "headers": [["Content-Type", "text/xml"], ["Set-Cookie", "sid=YWJj==; Path=/api"],
                                                ["Set-Cookie", "pref=1"], ["Location", " https://h:1/next?a=b "]]},
        {"status": 200, "body": ""},
        {"status": 200, "body": ""}])");
    Shared<Http::Session> session = Session(peer.Address("/api/login"));
    Http::WebResult result;
    session->Get(result, String(), String());
    EXPECT_EQ(result._status, 302);
    EXPECT_EQ(Text(result._location), "https://h:1/next?a=b");
    EXPECT_EQ(Text(session->_location), "https://h:1/next?a=b");
    session->Get(result, String(), String());
    // The request path /api/login lies under /api, so both cookies go out, in the order they were
    // received and without their attributes.
    EXPECT_NE(peer.RequestBytes(2).find("\r\nCookie: sid=YWJj==; pref=1\r\n"), std::string::npos);
    // The new address has the same scheme, host and port, so the change is accepted even with the
    // port compared.
    ASSERT_TRUE(session->ChangePath(String(peer.Address("/other")), false));
    session->Get(result, String(), String());
    // /other is outside /api, so the first cookie stays behind. The one without a path is sent
    // here as well.
    EXPECT_NE(peer.RequestBytes(3).find("\r\nCookie: pref=1\r\n"), std::string::npos);
    EXPECT_EQ(peer.Field(3, "target"), "/other");
    // Changing the path keeps the open connection.
    EXPECT_EQ(peer.Field(3, "connection"), "1");
}

// A relative Location names a place on the server that answered: the result holds the address it
// resolves to, and the cause of a redirect not followed says that address.
TEST_F(HttpSessionTest, ARelativeLocationIsReadAgainstTheAddressOfTheRequest)
{
    struct Row
    {
        char const* location;
        // "BASE" for "http://127.0.0.1:PORT".
        std::string resolved;
    };
    // Each value is read against /api/login. "../x" climbs out of /api and gives /x, "next?a=b"
    // replaces only the last segment, "?q" keeps the whole path, and a leading double slash
    // changes the host but keeps the scheme. An absolute address is taken as it is.
    Row const rows[] = {
        {"/api2/", "BASE/api2/"},
        {"../x", "BASE/x"},
        {"next?a=b", "BASE/api/next?a=b"},
        {"//host.example:9/api/", "http://host.example:9/api/"},
        {"?q", "BASE/api/login?q"},
        {"https://h:1/absolute", "https://h:1/absolute"},
    };
    std::string script = "[";
    for (Row const& row : rows)
        script += std::string(script.size() > 1 ? "," : "") + R"({"status": 301, "body": "", "headers": [["Location", ")" +
                  row.location + R"("]]})";
    HttpPeer peer(script + "]");
    std::string const base = peer.Address("");
    Shared<Http::Session> session = Session(base + "/api/login");
    // One session serves all rows. A redirect is reported but not followed, so the address it
    // names must not become the base for the next row.
    for (Row const& row : rows) {
        SCOPED_TRACE(row.location);
        std::string resolved = row.resolved;
        // This tests for a prefix. The placeholder is filled in here because the server's port is
        // known only once it runs.
        if (resolved.rfind("BASE", 0) == 0)
            resolved.replace(0, 4, base);
        Http::WebResult result;
        session->Get(result, String(), String());
        EXPECT_EQ(result._status, 301);
        EXPECT_EQ(Text(result._location), resolved);
        EXPECT_EQ(Text(HttpFailureCause(result)), "it answered HTTP 301 Moved Permanently, pointing to '" + resolved + "'");
    }
}

TEST_F(HttpSessionTest, ChangePathStaysOnTheSameServer)
{
    struct Case
    {
        char const* address;
        bool ignorePort;
        bool accepted;
        char const* logged;
    };
    // ignorePort relaxes the port and nothing else: port 82 passes with it, while a change of
    // scheme or host is still refused. The host is compared with its case, so HOST does not match
    // host.
    Case const cases[] = {
        {"http://host:81/b", false, true, nullptr},
        {"http://host:82/b", true, true, nullptr},
        {"http://host:82/b", false, false, "Cannot change URL of session to different server address."},
        {"https://host:81/b", true, false, "Cannot change URL of session to different server address."},
        {"http://HOST:81/b", false, false, "Cannot change URL of session to different server address."},
        {"https://otherhost/x", true, false, "Cannot change URL of session to different server address."},
        {"http://h", false, false, "Invalid url: http://h"},
        {"http://host:81/a b", false, false, "Invalid url: http://host:81/a b"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.address);
        Shared<Http::Session> session = Session("http://host:81/a");
        ClearLog();
        EXPECT_EQ(session->ChangePath(String(row.address), row.ignorePort), row.accepted);
        // A refused change leaves the session on its old path, so it can still be used as before.
        EXPECT_EQ(Text(session->_url._path), row.accepted ? "/b" : "/a");
        if (row.logged != nullptr) {
            EXPECT_TRUE(Logged(std::string("[ERROR] ") + row.logged));
        }
    }
}

TEST_F(HttpSessionTest, FailuresEndWithTheirStatus)
{
    // An invalid address sends nothing.
    Http::WebResult result;
    Session("http://x")->Get(result, String(), String());
    EXPECT_EQ(result._status, 1);

    // Refused: status 3 and both lines; the POST forms report the socket's code (0 here).
    int closed = NetTest::ClosedPort();
    Shared<Http::Session> refused = Session("http://127.0.0.1:" + std::to_string(closed) + "/x");
    ClearLog();
    // A value left over from an earlier call is planted here, so the 0 expected below can only
    // come from the call having written it.
    result._socketErrorCode = 77;
    refused->Post(result, Http::Utf8NetworkBuffer{String("x")}, String());
    EXPECT_EQ(result._status, 3);
    EXPECT_EQ(result._socketErrorCode, 0);
    EXPECT_TRUE(Logged("[ERROR] Error connecting to 127.0.0.1:" + std::to_string(closed) +
                       " Network error: Connection refused"));
    EXPECT_TRUE(Logged("[ERROR] Failed to connect the socket."));

    // A silent server, and one that closes without answering: no complete response.
    HttpPeer peer(R"([{"no_reply": true}])");
    Shared<Http::Session> session = Session(peer.Address("/x"));
    // The first Get waits out this second in full, since the server takes the request and says
    // nothing.
    session->_timeoutSeconds = 1;
    session->Get(result, String(), String());
    EXPECT_EQ(result._status, 0);
    session->Get(result, String(), String());
    EXPECT_EQ(result._status, 0);
    // The connection that timed out was given up. Had it been kept, a late reply to the first
    // request could be taken for the answer to the second.
    EXPECT_EQ(peer.Field(2, "connection"), "2");
}

// A port the address parser would refuse, set by hand, is refused by the connection too: htons
// would cut 65536 + P to P, and a listener on P would be reached under another address.
TEST_F(HttpSessionTest, APortBeyondSixteenBitsIsNeverCutToAnother)
{
    NetTest::LoopbackListener listener;
    // The first value keeps the listener's port in its lower 16 bits, so cutting it would reach a
    // real listener. 0 and -1 lie just below the valid range.
    for (int port : {listener.Port() + 65536, 0, -1}) {
        SCOPED_TRACE(port);
        Url url(String("http://127.0.0.1:" + std::to_string(listener.Port()) + "/x"));
        // The address is parsed with a good port first and the field is overwritten afterwards,
        // which gets past the parser's own check. This is also why the session is built directly
        // here and not by the fixture's helper, which takes an address as text.
        url._port = port;
        Shared<Http::Session> session(new Http::Session(url, _engine));
        Http::WebResult result;
        session->Get(result, String(), String());
        EXPECT_EQ(result._status, 3);
        EXPECT_EQ(Text(result._connectFailure),
                  "The port " + std::to_string(port) + " is not a number from 1 to 65535");
        // No waiting is needed, because Get has already returned: a connection it had made would
        // be pending by now. -1 means that there was none.
        EXPECT_EQ(listener.Accept(std::chrono::milliseconds(0)), -1);
    }
}
