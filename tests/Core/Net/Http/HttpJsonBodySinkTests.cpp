// Http::JsonBodySink: a reply's JSON read as its body arrives, in pieces of any size, plain or
// compressed, and refused with its cause - no JSON, cut short, nested too deep, past its budget.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/Json/Json.h"
#include "Core/Net/Http/HttpJsonBodySink.h"
#include "Support/CapturingTrace.h"
#include "Support/OneCallDeflate.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

// Builds JSON texts, feeds them to a sink in pieces of a chosen size, and checks either the
// document that comes out or the cause of the refusal. Feed follows the order a sink expects:
// Begin with the headers, Write for each piece, then End, stopping at the first call that refuses.
// Documents are compared in their written form, so the spacing of the source text does not matter.
std::string Items(int count)
{
    std::string text = "{\"volumes\":[";
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? "," : "") + std::string("{\"name\":\"v") + std::to_string(i) + "\",\"size\":" +
                std::to_string(i * 7) + "}";
    return text + "]}";
}

// The text as the system writes a parsed document.
std::string Written(std::string const& text)
{
    std::unique_ptr<Json> document(Json::Parse(String(text)).Release());
    return Qorva::Test::Text(document->ToString());
}

struct Fed
{
    // True only when Begin, every Write and End accepted the reply.
    bool whole = false;
    // The bytes the sink took before it refused the rest.
    size_t taken = 0;
};

// Hands the body to the sink `piece` bytes at a time, as a session does.
Fed Feed(Http::JsonBodySink& sink, std::string const& encoding, std::string const& body, size_t piece)
{
    List<String> headers;
    headers.Add(new String("HTTP/1.1 200 OK"));
    if (!encoding.empty())
        headers.Add(new String(("Content-Encoding: " + encoding).c_str()));
    Fed fed;
    // The encoding is judged here, from the headers alone: an unknown one such as br is refused
    // before a byte of the body is handed over.
    if (!sink.Begin(headers))
        return fed;
    // The last piece may be shorter: 10 bytes in pieces of 7 go as 7 and 3. An empty body makes no
    // Write at all, and End has to refuse it.
    for (size_t at = 0; at < body.size(); at += piece) {
        size_t const count = std::min(piece, body.size() - at);
        if (!sink.Write(reinterpret_cast<unsigned char const*>(body.data() + at), static_cast<int>(count)))
            return fed;
        // Counted only after the sink accepted the piece, so the piece it refused is left out.
        fed.taken = at + count;
    }
    fed.whole = sink.End();
    return fed;
}

class HttpJsonBodySinkTest : public ::testing::Test
{
protected:
    Qorva::Test::ScopedStaticState _state;
};

TEST_F(HttpJsonBodySinkTest, AReplyIsReadAsItArrivesInAnyPiecesAndAnyEncoding)
{
    std::string const text = Items(3000);
    struct Row
    {
        char const* name;
        std::string encoding;
        std::string body;
    };
    Row const rows[] = {
        {"plain", "", text},
        {"gzip", "gzip", Qorva::Test::DeflateInOneCall(text, 31)},
        {"deflate as zlib", "deflate", Qorva::Test::DeflateInOneCall(text, 15)},
        {"deflate as raw data", "deflate", Qorva::Test::DeflateInOneCall(text, -15)},
    };
    for (Row const& row : rows) {
        // Pieces of one byte split every token and the compressed stream's own header, so the sink
        // must carry its state from one Write to the next. The plain text is about 87 KB, so even
        // pieces of 65536 bytes need two Writes.
        for (size_t piece : {size_t(1), size_t(7), size_t(65536)}) {
            SCOPED_TRACE(std::string(row.name) + ", pieces of " + std::to_string(piece));
            Http::JsonBodySink sink(int64_t(64) << 20);
            ASSERT_TRUE(Feed(sink, row.encoding, row.body, piece).whole);
            std::unique_ptr<Json> document = sink.TakeDocument();
            ASSERT_NE(document, nullptr);
            EXPECT_EQ(Qorva::Test::Text(document->ToString()), Written(text));
            // The document is handed over once; a second call finds nothing.
            EXPECT_EQ(sink.TakeDocument(), nullptr);
        }
    }
}

TEST_F(HttpJsonBodySinkTest, AReplyThatCannotBeUsedIsRefusedWithItsCauseAndReadNoFurther)
{
    std::string const text = Items(3000);
    std::string gzip = Qorva::Test::DeflateInOneCall(text, 31);
    // The first byte already rules out JSON, so the sink has no reason to read the megabyte behind
    // it.
    std::string const endless = "<html>" + std::string(1 << 20, 'z');
    struct Row
    {
        char const* name;
        std::string encoding;
        std::string body;
        int64_t budget;
        char const* cause;
        // The sink refused before the body's end.
        bool early;
    };
    // Budgets are in bytes: 64 << 20 is 64 MB, ample for these texts, and 64 << 10 is the 64 KB
    // named in the cause. A text that is merely cut short is valid as far as it goes, so only End
    // can refuse it and early is false.
    Row const rows[] = {
        {"not JSON, a megabyte of it", "", endless, 64 << 20, "its reply is not JSON", true},
        {"empty", "", "", 64 << 20, "its reply was empty", false},
        {"cut short", "", text.substr(0, text.size() / 2), 64 << 20,
         "its reply was cut short: its JSON ends before the document does", false},
        {"a compressed stream cut short", "gzip", gzip.substr(0, gzip.size() / 2), 64 << 20,
         "its reply was cut short: its JSON ends before the document does", false},
        {"bytes after the compressed stream", "gzip", gzip + "{}", 64 << 20, "its reply is not JSON", true},
        {"an encoding not read", "br", text, 64 << 20,
         "its reply is compressed in an encoding the collector does not read", true},
        {"nested too deep", "", std::string(513, '[') + std::string(513, ']'), 64 << 20,
         "its reply's JSON is nested too deep: more than 512 levels", true},
        {"past the budget", "", text, 64 << 10,
         "its reply's document needed more than 64 KB, the most the collector gives one reply: it was not read "
         "further",
         true},
        {"past the budget, compressed", "gzip", gzip, 64 << 10,
         "its reply's document needed more than 64 KB, the most the collector gives one reply: it was not read "
         "further",
         true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Http::JsonBodySink sink(row.budget);
        Fed const fed = Feed(sink, row.encoding, row.body, 4096);
        EXPECT_FALSE(fed.whole);
        EXPECT_TRUE(sink.Refused());
        EXPECT_EQ(Qorva::Test::Text(sink.FaultCause()), row.cause);
        // Early means some bytes were never accepted. The nested text is 1026 bytes and goes in a
        // single Write, whose refusal leaves taken at 0. The empty body compares 0 with 0 and so
        // is not early.
        EXPECT_EQ(fed.taken < row.body.size(), row.early) << fed.taken;
        EXPECT_EQ(sink.TakeDocument(), nullptr);
    }
}

TEST_F(HttpJsonBodySinkTest, AnotherTryBeginsAnewWithoutTheLastOnesDocument)
{
    // One sink serves both tries, so the second Begin must clear the first one's fault and its
    // half-read document.
    Http::JsonBodySink sink(int64_t(64) << 20);
    // These 11 bytes are all accepted, in pieces of 3, 3, 3 and 2; the refusal comes from End, as
    // the array and the object are still open.
    EXPECT_FALSE(Feed(sink, "", "{\"a\": [1, 2", 3).whole);
    EXPECT_TRUE(sink.Refused());
    ASSERT_TRUE(Feed(sink, "", "{\"b\": 2}", 3).whole);
    EXPECT_FALSE(sink.Refused());
    std::unique_ptr<Json> document = sink.TakeDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(Qorva::Test::Text(document->ToString()), Written("{\"b\": 2}"));
}

} // namespace
} // namespace Qorva
