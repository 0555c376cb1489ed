/*
 * Feeds JSON text to the parser as a string, a chain of socket buffers, a gzip stream and pushed
 * pieces, and checks that a document gives the same tree whichever way it arrives. Many checks
 * write the tree back with ToString and compare texts, so parser and writer are tested against
 * each other. Failures are judged by the root's type, the kind the parser reports and the lines in
 * the captured trace, which is shared by the cases of a test and so is cleared where a case's own
 * lines matter. Later tests set limits on nesting, held bytes and inflated bytes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/SocketBuffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Compression/GzipDecompressor.h"
#include "Core/Framework/Exception.h"
#include "Core/Json/Json.h"
#include "Core/Json/JsonParser.h"
#include "Core/Strings/String.h"
#include "Support/BufferChains.h"
#include "Support/CapturingTrace.h"
#include "Support/PythonScript.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using ::Qorva::Test::ChainOf;
using ::Qorva::Test::ReadWholeFile;
using ::Qorva::Test::RunPython;
using ::Qorva::Test::TemporaryDirectory;
using ::Qorva::Test::WriteWholeFile;

// The caller gets a root even when parsing fails, and tells the two apart by its type.
std::unique_ptr<Json> ParseText(std::string const& text)
{
    return std::unique_ptr<Json>(Json::Parse(String(text)).Release());
}

// Throws when the root is of type TypeInvalid, so tests check the type before they write a tree.
std::string Text(Json const& node)
{
    return Qorva::Test::Text(node.ToString());
}

// A null string reads as empty here, and the text stops at the first NUL byte, so this suits just
// values without one.
std::string Value(Json const& node)
{
    return node._stringValue.IsNull() ? std::string() : std::string(node._stringValue.GetPtr());
}

class JsonParserTest : public ::testing::Test
{
protected:
    // Holds the trace that Logged searches, so it has to live as long as the test body.
    Qorva::Test::ScopedStaticState _state;
    // Only what the parser logs counts, not the shared state's own start-up lines.
    void SetUp() override { _state.Trace().Clear(); }
    // Looks through what was captured since the last Clear, so a line from an earlier case would
    // count as a match too.
    bool Logged(std::string const& part) { return _state.Trace().Contains(part); }
};

TEST_F(JsonParserTest, DocumentsParseToTheTreeTheyDescribe)
{
    struct Case
    {
        std::string text;
        std::string written;
    };
    // Commas with no member between them are accepted. In the expected texts an object is followed
    // by a newline, also when it is nested, and an array is not; doubles are written with two
    // decimals.
    std::vector<Case> cases = {
        {"{ \"a\" : 1 }", "{ \"a\" : 1 }\n"},
        {"{\"a\":1}", "{ \"a\" : 1 }\n"},
        {"{,\"a\":1,,}", "{ \"a\" : 1 }\n"},
        {"[1,2]", "[ 1, 2 ]"},
        {" \r\n\t[1, 2 ] \n", "[ 1, 2 ]"},
        {"[[1],[true]]", "[ [ 1 ], [ true ] ]"},
        {"[{\"a\":1},{\"a\":2}]", "[ { \"a\" : 1 }\n, { \"a\" : 2 }\n ]"},
        {"{\"a\":1.5,\"b\":-7,\"c\":1e3,\"d\":-0.25}", "{ \"a\" : 1.50, \"b\" : -7, \"c\" : 1, \"d\" : -0.25 }\n"},
        {"{\"t\":true,\"f\":false,\"n\":null}", "{ \"t\" : true, \"f\" : false, \"n\" : null }\n"},
        {"[true,false,null]", "[ true, false, null ]"},
        {"{\"a\":1,\"a\":2}", "{ \"a\" : 2 }\n"},
        {"{\"o\":{},\"l\":[],\"s\":\"\"}", "{ \"o\" : {  }\n, \"l\" : [  ], \"s\" : \"\" }\n"},
        {"{\"x\":{\"y\":[{\"z\":[1.25]}]},\"after\":3}",
         "{ \"x\" : { \"y\" : [ { \"z\" : [ 1.25 ] }\n ] }\n, \"after\" : 3 }\n"},
        {"{\"n\":9223372036854775807,\"m\":-9223372036854775808}",
         "{ \"n\" : 9223372036854775807, \"m\" : -9223372036854775808 }\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<Json> root = ParseText(c.text);
        // A stop here is needed because writing an invalid root throws instead of giving a text to
        // compare.
        ASSERT_NE(root->_type, Json::TypeInvalid);
        EXPECT_EQ(Text(*root), c.written);
    }
    // The trace is not cleared between the cases, so one check covers the whole list.
    EXPECT_FALSE(Logged("[ERROR]"));
}

TEST_F(JsonParserTest, EscapesAreDecodedInNamesAndValues)
{
    struct Case
    {
        std::string text;
        std::string decoded;
    };
    // A surrogate pair joins into one character: d83d and de00 give 0x10000 + 0x3d * 0x400 + 0x200
    // = 0x1f600, four bytes in UTF-8. A half without its partner becomes U+FFFD, the bytes ef bf
    // bd, and what follows it is still decoded: after two highs in a row, the second pairs with
    // the low one.
    std::vector<Case> cases = {
        {"x\\ny", "x\ny"},
        {"tab\\there", "tab\there"},
        {"\\\"quoted\\\" \\\\ \\/", "\"quoted\" \\ /"},
        {"\\b\\f\\r", "\b\f\r"},
        {"\\u0041\\u00e9\\u20AC", "A\xc3\xa9\xe2\x82\xac"},
        {"smile \\ud83d\\ude00!", "smile \xf0\x9f\x98\x80!"},
        // Half a surrogate pair is no character.
        {"lone \\ud800x", "lone \xef\xbf\xbdx"},
        {"low \\udc00", "low \xef\xbf\xbd"},
        {"two highs \\ud800\\ud83d\\ude00", "two highs \xef\xbf\xbd\xf0\x9f\x98\x80"},
        {"high then escape \\ud800\\n", "high then escape \xef\xbf\xbd\n"},
        {"raw \xc3\xa9 stays", "raw \xc3\xa9 stays"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts the same escaped text in a member name, a member value and an array item, so a
        // decoder that differs between these places is caught.
        std::unique_ptr<Json> root = ParseText("{\"" + c.text + "\":\"" + c.text + "\",\"l\":[\"" + c.text + "\"]}");
        ASSERT_EQ(root->_type, Json::TypeObject);
        // The two members are the escaped name and "l"; a name split or ended early by an escape
        // would change the count.
        ASSERT_EQ(root->_children.Count(), 2);
        EXPECT_EQ(std::string(root->_children[0]->_name.GetPtr()), c.decoded);
        EXPECT_EQ(Value(*root->_children[0]), c.decoded);
        ASSERT_EQ(root->_children[1]->_items.Count(), 1);
        EXPECT_EQ(Value(*root->_children[1]->_items[0]), c.decoded);
    }
}

TEST_F(JsonParserTest, TextFromOtherJsonWritersReadsBackExactly)
{
    // Python's json writes every non-ASCII character as a \u escape, pairs included.
    std::string script =
        "import json, sys\n"
        "doc = {'h\\u00f4te': 'caf\\u00e9 \\U0001F600', 'quote\"': 'a\\\\b\\n\\t\\u0001',\n"
        "       'list': ['\\u20ac', 'x'], 'n': -12, 'd': 2.5, 'nested': {'b': True, 'z': None}}\n"
        "sys.stdout.write(json.dumps(doc, ensure_ascii=True, indent=sys.argv[1] == 'indent' or None))\n";
    // The "or None" in the script matters: Python's json treats an indent of False as zero, which
    // still breaks lines, so just None gives the single-line layout.
    for (std::string layout : {"compact", "indent"}) {
        SCOPED_TRACE(layout);
        std::unique_ptr<Json> root = ParseText(RunPython(script, {layout}));
        ASSERT_EQ(root->_type, Json::TypeObject);
        // The writer puts non-ASCII characters out as plain UTF-8 and a control character as an
        // escape, so the text differs from Python's although the content is the same.
        EXPECT_EQ(Text(*root),
                  "{ \"h\xc3\xb4te\" : \"caf\xc3\xa9 \xf0\x9f\x98\x80\", \"quote\\\"\" : \"a\\\\b\\n\\t\\u0001\", "
                  "\"list\" : [ \"\xe2\x82\xac\", \"x\" ], \"n\" : -12, \"d\" : 2.50, "
                  "\"nested\" : { \"b\" : true, \"z\" : null }\n }\n");
    }
}

// Each failure also says which kind it was: a caller tells a reply that is empty, one cut short
// and one that is not JSON apart.
TEST_F(JsonParserTest, SyntaxErrorsFailCleanly)
{
    using Failure = Json::Parser::Failure;
    // One input with the error line it must log and the kind of failure the parser must report.
    struct Case
    {
        std::string text;
        std::string line;
        Failure failure;
    };
    // Nothing but white space counts as empty. A literal such as "tr" is cut short when the text
    // ends there, but "tru}" is wrong, because a character that can't continue it has arrived. In
    // the last case the closing quote stands where the third hex digit should be, so the escape
    // fails first. The codes in the root messages are the first byte of the text: 0x34 is the 4 of
    // 42.
    std::vector<Case> cases = {
        {"", "[ERROR] Unexpected end of JSON document", Failure::Empty},
        {" \r\n\t", "[ERROR] Unexpected end of JSON document", Failure::Empty},
        {"{\"a\":1", "[ERROR] Unexpected end of JSON document", Failure::CutShort},
        {"{\"a\":\"open", "[ERROR] Unexpected end of JSON document", Failure::CutShort},
        {"{\"a\":tr", "[ERROR] Unexpected end of JSON document", Failure::CutShort},
        {"{\"a\":\"\\u00", "[ERROR] Unexpected end of JSON document", Failure::CutShort},
        {"{\"a\":tru}", "[ERROR] Unexpected value for non-string property.", Failure::NotJson},
        {"[nul]", "[ERROR] Unexpected value for non-string property.", Failure::NotJson},
        {"{\"a\":True}", "[ERROR] Unexpected character in property value.", Failure::NotJson},
        {"\xef\xbb\xbf{}", "[ERROR] Expected '{' in root document but got 0xef", Failure::NotJson},
        {"42", "[ERROR] Expected '{' in root document but got 0x34", Failure::NotJson},
        {"<html>", "[ERROR] Expected '{' in root document but got 0x3c", Failure::NotJson},
        {"{} x", "[ERROR] Unexpected characters after root document.", Failure::NotJson},
        {"{}{}", "[ERROR] Unexpected characters after root document.", Failure::NotJson},
        {"{\"a\" 1}", "[ERROR] Unexpected character while looking for property colon.", Failure::NotJson},
        {"{\"a\":@}", "[ERROR] Unexpected character in property value.", Failure::NotJson},
        {"{a:1}", "[ERROR] Invalid character in property name", Failure::NotJson},
        {"[1,@]", "[ERROR] Unexpected character in array property value.", Failure::NotJson},
        {"[1}", "[ERROR] Unexpected end of JSON document", Failure::CutShort},
        {"{\"a\":\"\\u12g4\"}", "[ERROR] Invalid \\u escape in JSON string.", Failure::NotJson},
        {"{\"\\u00\":1}", "[ERROR] Invalid \\u escape in JSON string.", Failure::NotJson},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, the general "parsing failed" line of an earlier case would satisfy the
        // check for this one.
        _state.Trace().Clear();
        std::unique_ptr<Json> root = ParseText(c.text);
        EXPECT_EQ(root->_type, Json::TypeInvalid);
        EXPECT_TRUE(Logged(c.line));
        EXPECT_TRUE(Logged("[ERROR] JSON parsing failed."));
        // An invalid tree can't be written out by mistake: ToString refuses it.
        EXPECT_THROW(Text(*root), RuntimeException);
        // The same bytes from a chain, a byte a buffer.
        std::unique_ptr<Json> other(Json::GetRootNode().Release());
        // The parser is used directly here because Json::Parse returns the root alone and gives no
        // access to the failure kind.
        Json::Parser parser{NeverNull<Json>(other.get())};
        // With one byte in a buffer, each literal, escape and number runs across buffer borders,
        // and the kind of failure must not depend on that.
        std::unique_ptr<SocketBufferChain> chain = ChainOf(c.text, 1);
        EXPECT_FALSE(parser.Parse(*chain));
        EXPECT_EQ(parser.GetFailure(), c.failure);
    }
    // A document that parses must report no failure, so None is told apart from the kinds above.
    std::unique_ptr<Json> root(Json::GetRootNode().Release());
    Json::Parser parser{NeverNull<Json>(root.get())};
    EXPECT_TRUE(parser.Parse(String("{}")));
    EXPECT_EQ(parser.GetFailure(), Failure::None);
}

TEST_F(JsonParserTest, WhatWasBuiltBeforeAnErrorStays)
{
    // The error comes in the third member, after two that are complete.
    std::unique_ptr<Json> root = ParseText("{\"kept\":1,\"also\":\"x\",\"bad\":@}");
    // The failure marks the root as invalid without dropping its finished members, so a caller has
    // to check the type before trusting what it finds.
    EXPECT_EQ(root->_type, Json::TypeInvalid);
    ASSERT_NE(root->_children.GetItem(String("kept")), nullptr);
    EXPECT_EQ(root->_children.GetItem(String("kept"))->_intValue, 1);
    EXPECT_EQ(Value(*root->_children.GetItem(String("also"))), "x");
}

TEST_F(JsonParserTest, RestOfAnUnreadableDocumentIsLoggedUpToALimit)
{
    // The text is 20,013 bytes long, well over what the trace shows of it.
    std::string garbage = "<html>" + std::string(20000, 'z') + "</html>";
    std::unique_ptr<Json> root = ParseText(garbage);
    EXPECT_EQ(root->_type, Json::TypeInvalid);
    EXPECT_TRUE(Logged("[ERROR] Expected '{' in root document but got 0x3c"));
    bool found = false;
    for (std::string const& text : _state.Trace().Texts()) {
        // The logged rest starts with the byte that failed, so the opening bracket of the tag is
        // still there.
        if (text.rfind("[INFO ] <html>zzz", 0) == 0) {
            found = true;
            // The prefix "[INFO ] " takes 8 characters and the rest of the document is cut at
            // 4096, so the line has 4,104.
            EXPECT_EQ(text.size(), 8 + 4096u);
        }
    }
    // Needed because the size check above runs just when a matching line exists.
    EXPECT_TRUE(found);
}

TEST_F(JsonParserTest, NestingIsBounded)
{
    struct Case
    {
        std::string text;
        bool parses;
    };
    // 512 levels are the deepest that parse and 513 the first refused. The last two texts are also
    // left open, yet they must fail for their depth: the limit is met while reading, before the
    // end of the text is.
    std::vector<Case> cases = {
        {std::string(512, '[') + std::string(512, ']'), true},
        {std::string(513, '[') + std::string(513, ']'), false},
        {"{" +
             [] {
                 std::string s;
                 // With the outer brace this makes 601 nested objects, so the limit holds for
                 // objects as it does for arrays.
                 for (int i = 0; i < 600; ++i)
                     s += "\"a\":{";
                 return s;
             }(),
         false},
        // A hostile peer's endless opening brackets.
        {std::string(300000, '['), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20) + "... length " + std::to_string(c.text.size()));
        _state.Trace().Clear();
        std::unique_ptr<Json> root(Json::GetRootNode().Release());
        Json::Parser parser{NeverNull<Json>(root.get())};
        EXPECT_EQ(parser.Parse(String(c.text)), c.parses);
        // TooDeep is a kind of its own, so a caller can tell a refused depth from text that is not
        // JSON.
        EXPECT_EQ(parser.GetFailure(), c.parses ? Json::Parser::Failure::None : Json::Parser::Failure::TooDeep);
        // Compares both ways: the line must be there for a refused text and absent for one that
        // parses.
        EXPECT_EQ(Logged("[ERROR] JSON nesting is deeper than 512 levels."), !c.parses);
    }
}

TEST_F(JsonParserTest, APushedDocumentReadsAsItsWholeTextAndStopsAtItsFault)
{
    using Failure = Json::Parser::Failure;
    // The 2,000 entries take at least 44 bytes each, so the text is over 88,000 bytes and far
    // beyond the held limit of 16,384 used below. The escape in each name gets split when the
    // pieces are one byte long.
    std::string document = "{\"volumes\":[";
    for (int i = 0; i < 2000; ++i)
        document += (i > 0 ? "," : "") + std::string("{\"name\":\"vol\\u00e9") + std::to_string(i) +
                    "\",\"iops\":" + std::to_string(i * 13) + ",\"latency\":1.5}";
    document += "]}";
    // The reference is the tree parsed from the text in one go, written out once for comparison.
    std::string const whole = Text(*ParseText(document));
    struct Case
    {
        char const* name;
        std::string text;
        // Zero sets no limit.
        int64_t held;
        Failure failure;
        // Push refused a piece before the text's end.
        bool early;
    };
    // The cut document is accepted piece by piece, since up to its last byte it could still go on;
    // the other failures show while pushing.
    std::vector<Case> cases = {
        {"whole", document, 0, Failure::None, false},
        {"cut short", document.substr(0, document.size() / 2), 0, Failure::CutShort, false},
        {"past the held limit", document, 16 << 10, Failure::OverLimit, true},
        {"nested too deep", std::string(600, '[') + std::string(600, ']'), 0, Failure::TooDeep, true},
        // An endless body that is no JSON is read only as far as the trace shows it.
        {"no JSON, a megabyte of it", "<html>" + std::string(1 << 20, 'z'), 0, Failure::NotJson, true},
    };
    for (Case const& c : cases) {
        // One byte at a time stops at the exact byte that fails, and 1,000 at a time puts the
        // fault in the middle of a piece.
        for (size_t piece : {size_t(1), size_t(1000)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            std::unique_ptr<Json> root(Json::GetRootNode().Release());
            Json::Parser parser{NeverNull<Json>(root.get())};
            parser.SetHeldLimit(c.held);
            size_t at = 0;
            // When Push refuses a piece the loop leaves "at" at the start of that piece, so "at"
            // stays below the size exactly when a push was refused.
            for (; at < c.text.size(); at += piece)
                if (!parser.Push(c.text.data() + at, std::min(piece, c.text.size() - at)))
                    break;
            EXPECT_EQ(at < c.text.size(), c.early);
            // End has to come before the failure kind is read: a document cut short is known as
            // such just when no more text will follow. After a refused push it returns false as
            // well.
            EXPECT_EQ(parser.End(), c.failure == Failure::None);
            EXPECT_EQ(parser.GetFailure(), c.failure);
            if (c.failure == Failure::None) {
                EXPECT_EQ(Text(*root), whole);
            }
        }
    }
}

TEST_F(JsonParserTest, AWideObjectIsHeldToTheLimitWithTheNodesALookAtItMakes)
{
    // A look at one member makes a node for every member at once; a list is walked an item
    // at a time, so its items cost their words alone.
    auto object = [](int members) {
        // Names differ, so no member replaces another and the count stays as asked.
        std::string text = "{";
        for (int i = 0; i < members; ++i)
            text += (i > 0 ? ",\"m" : "\"m") + std::to_string(i) + "\":0";
        return text + "}";
    };
    auto list = [](int items) {
        std::string text = "[";
        for (int i = 0; i < items; ++i)
            text += i > 0 ? ",0" : "0";
        return text + "]";
    };
    struct Case
    {
        char const* name;
        std::string text;
        bool parses;
    };
    // The limit of 4,194,304 bytes leaves about 104 bytes for each of 40,000 entries. The large
    // object is refused although its text is just about 430 KB, because the nodes are counted with
    // it; the list of the same length fits.
    std::vector<Case> const cases = {
        {"an object of 40,000 members", object(40000), false},
        {"an object of 2,000 members", object(2000), true},
        {"a list of 40,000 items", list(40000), true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Json> root(Json::GetRootNode().Release());
        Json::Parser parser{NeverNull<Json>(root.get())};
        parser.SetHeldLimit(int64_t(4) << 20);
        bool pushed = true;
        // Stops at the first refused piece, so the rest of the text is not pushed into a parser
        // that has already failed.
        for (size_t at = 0; pushed && at < c.text.size(); at += 4096)
            pushed = parser.Push(c.text.data() + at, std::min<size_t>(4096, c.text.size() - at));
        // A limit may be met during a push or at the end, and either counts as not parsed.
        EXPECT_EQ(pushed && parser.End(), c.parses);
        EXPECT_EQ(parser.HeldLimitExceeded(), !c.parses);
    }
}

// Adds sources other than plain text: a document large enough to span many buffers, and its gzip
// form made with Python.
class JsonSourcesTest : public JsonParserTest
{
protected:
    // Holds the files exchanged with Python.
    TemporaryDirectory _dir{"data-json"};

    // Each volume has a string with an escape, an integer, a double, a boolean and a null, so the
    // kinds of value all meet buffer borders. The latency ends in .25, which a double holds
    // exactly and two decimals print in full.
    std::string Document()
    {
        std::string doc = "{\"array\":\"AX-7\",\"volumes\":[";
        for (int i = 0; i < 400; ++i) {
            if (i > 0)
                doc += ",";
            doc += "{\"name\":\"vol\\u00e9" + std::to_string(i) + "\",\"iops\":" + std::to_string(i * 13) +
                   ",\"latency\":" + std::to_string(i) + ".25,\"online\":" + (i % 2 ? "true" : "false") +
                   ",\"tags\":null}";
        }
        return doc + "]}";
    }

    // Goes through files because the compressed bytes are binary. The names are fixed, so a second
    // call overwrites the first call's files, which is fine as the result has been read into a
    // string by then.
    std::string Gzipped(std::string const& text)
    {
        std::string in = _dir.File("doc.json");
        std::string out = _dir.File("doc.json.gz");
        WriteWholeFile(in, text);
        RunPython("import gzip, sys\nopen(sys.argv[2], 'wb').write(gzip.compress(open(sys.argv[1], 'rb').read()))\n",
                  {in, out});
        return ReadWholeFile(out);
    }
};

TEST_F(JsonSourcesTest, TextChainAndGzipGiveTheSameTree)
{
    std::string doc = Document();
    std::unique_ptr<Json> fromText = ParseText(doc);
    ASSERT_EQ(fromText->_type, Json::TypeObject);
    std::string expected = Text(*fromText);

    // Small pieces cut the six-character escape at shifting places, 4096 splits at a common buffer
    // size, and the last puts the whole text in one buffer.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}, doc.size()}) {
        SCOPED_TRACE("chain in pieces of " + std::to_string(piece));
        std::unique_ptr<SocketBufferChain> chain = ChainOf(doc, piece);
        std::unique_ptr<Json> root(Json::Parse(*chain).Release());
        ASSERT_EQ(root->_type, Json::TypeObject);
        EXPECT_EQ(Text(*root), expected);
    }

    std::string gz = Gzipped(doc);
    // A gzip header is at least 10 bytes long, so with pieces of 5 it is already spread over
    // several buffers.
    for (size_t piece : {size_t{5}, size_t{8192}}) {
        SCOPED_TRACE("gzip in pieces of " + std::to_string(piece));
        std::unique_ptr<SocketBufferChain> chain = ChainOf(gz, piece);
        // The decompressor reads from the chain through a plain pointer, so the chain is declared
        // first and destroyed last.
        GzipDecompressor source{NeverNull<SocketBufferChain>(chain.get())};
        std::unique_ptr<Json> root(Json::Parse(source).Release());
        ASSERT_EQ(root->_type, Json::TypeObject);
        EXPECT_EQ(Text(*root), expected);
    }
}

// A compressed reply's document costs more than its text: up to four times for small values,
// twice for a long string (the text in hand and its copy). The inflate limit bounds the text
// only: each document here parses whole under a limit of exactly its text. A held limit, set
// apart, bounds the document, and its refusal gives what the document would hold against it.
TEST_F(JsonSourcesTest, ACompressedDocumentParsesWholeWithinItsInflateLimitWhateverItCosts)
{
    // Joins the items with commas between head and tail, so a row can be described by its shape
    // and count.
    auto repeat = [](std::string const& head, int count, auto const& item, std::string const& tail) {
        std::string text = head;
        for (int i = 0; i < count; ++i)
            text += (i > 0 ? "," : "") + item(i);
        return text + tail;
    };
    struct Row
    {
        char const* name;
        std::string text;
    };
    Row const rows[] = {
        {"small numbers", repeat("{\"n\":[", 100000, [](int) { return std::string("0"); }, "]}")},
        {"many names", repeat("{", 40000, [](int i) { return "\"n" + std::to_string(i) + "\":1"; }, "}")},
        {"one long string", "{\"s\":\"" + std::string(300000, 'x') + "\"}"},
        {"a long number", "{\"n\":" + std::string(300000, '7') + "}"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        std::string gz = Gzipped(row.text);
        // The size of the text before compression, which is what the inflate limit is measured
        // against.
        int64_t const size = static_cast<int64_t>(row.text.size());
        struct Limits
        {
            int64_t inflate;
            int64_t held;
        };
        // Three runs: the inflate limit exactly met, missed by one byte, and met with a held limit
        // of 4/3 of the text. The small numbers take 6 + 199,999 + 2 = 200,007 bytes, so their
        // held limit is 266,676, which the document must exceed.
        for (Limits limits : {Limits{size, 0}, Limits{size - 1, 0}, Limits{size, size * 4 / 3}}) {
            SCOPED_TRACE(std::to_string(limits.inflate) + " " + std::to_string(limits.held));
            _state.Trace().Clear();
            std::unique_ptr<SocketBufferChain> chain = ChainOf(gz, 8192);
            GzipDecompressor source{NeverNull<SocketBufferChain>(chain.get())};
            source.SetOutputLimit(limits.inflate);
            std::unique_ptr<Json> root(Json::GetRootNode().Release());
            bool parsed = false;
            {
                // The parser lives in this block alone, so the tree is read further down after the
                // parser is gone.
                Json::Parser parser{NeverNull<Json>(root.get())};
                parser.SetHeldLimit(limits.held);
                parsed = parser.Parse(source);
                // The inflate limit must not be reported as the held one: in the run one byte
                // short, this stays false.
                EXPECT_EQ(parser.HeldLimitExceeded(), limits.held > 0);
            }
            // Only the run with the exact inflate limit and no held limit may succeed.
            bool const whole = limits.inflate == size && limits.held == 0;
            EXPECT_EQ(parsed, whole);
            // A limit equal to the text is not exceeded; one byte less is.
            EXPECT_EQ(source.LimitExceeded(), limits.inflate < size);
            if (limits.inflate < size) {
                // The line names both the limit and the amount the decompressor itself reports as
                // inflated.
                EXPECT_TRUE(Logged("[ERROR] Inflated data exceeds " + std::to_string(limits.inflate) + " bytes: " +
                                   std::to_string(source.GetInflated()) + " bytes were inflated."));
            }
            if (limits.held > 0) {
                // The amount between the two parts depends on the document, so it is left
                // unchecked and just the limit is compared.
                EXPECT_TRUE(Logged("[ERROR] The JSON document would hold "));
                EXPECT_TRUE(Logged(" bytes, more than its limit of " + std::to_string(limits.held) + " bytes."));
            }
            // The tree is compared in this run alone, since writing out the root of a failed parse
            // throws.
            if (whole) {
                EXPECT_EQ(Text(*root), Text(*ParseText(row.text)));
            }
        }
    }
}

TEST_F(JsonSourcesTest, ChainParseStopsAtTheFailingByte)
{
    // The object takes 7 of the 12 bytes, so in pieces of 3 the X is the second byte of the third
    // buffer and the parser has to stop inside it.
    std::unique_ptr<SocketBufferChain> chain = ChainOf("{\"a\":1}Xrest", 3);
    std::unique_ptr<Json> root(Json::Parse(*chain).Release());
    EXPECT_EQ(root->_type, Json::TypeInvalid);
    // The failing X counts as consumed and "rest" does not, which leaves 4 bytes for whoever reads
    // the chain next.
    EXPECT_EQ(chain->GetTotalDataUnconsumed(), 4);
}

TEST_F(JsonSourcesTest, WrittenTreeParsesBackUnchanged)
{
    std::unique_ptr<Json> root(Json::GetRootNode().Release());
    root->AddChildPropertyString("plain", "value");
    // Quotes, a backslash and control characters need escaping in a name as well as in a value,
    // while the three bytes at the end are one character in UTF-8.
    root->AddChildPropertyString(String("name \"with\" \\ and \x01 control\n"),
                                 String("\t\"both\"\\ \x1f \xe2\x82\xac"));
    root->AddChildPropertyInt("zero", 0);
    // Beyond 32 bits, so a narrower integer on either path would show.
    root->AddChildPropertyInt("negative", -1234567890123LL);
    root->AddChildPropertyBool("yes", true);
    root->AddChildPropertyBool("no", false);
    root->AddChildPropertyNull("none");
    // The writer prints two decimals, so the doubles here are chosen to survive that unchanged.
    root->AddChildPropertyDouble("ratio", 12.75);
    root->AddChildPropertyDouble("small", -0.5);
    NeverNull<Json> disks = root->AddChildPropertyArray("disks");
    for (int i = 0; i < 3; ++i) {
        NeverNull<Json> disk = disks->AddArrayItemObject();
        disk->AddChildPropertyString("serial", String("S/N " + std::to_string(i)));
        disk->AddChildPropertyArray("samples")->AddArrayItemDouble(i + 0.25);
        // An empty array and an empty object must come back as such, not as a null or a missing
        // member.
        disk->AddChildPropertyArray("empty");
        disk->AddChildPropertyObject("nothing");
    }
    NeverNull<Json> strings = root->AddChildPropertyArray("strings");
    strings->AddArrayItemString("");
    // Brackets and commas inside a string must not be read as structure.
    strings->AddArrayItemString("a,b]}");

    std::string written = Text(*root);
    std::unique_ptr<Json> again = ParseText(written);
    ASSERT_EQ(again->_type, Json::TypeObject);
    EXPECT_EQ(Text(*again), written);
    // Equal texts could hide a fault that parser and writer share, so some values are also
    // compared with what was put in.
    EXPECT_EQ(std::string(again->_children[1]->_name.GetPtr()), "name \"with\" \\ and \x01 control\n");
    EXPECT_EQ(again->_children.GetItem(String("negative"))->_intValue, -1234567890123LL);
    EXPECT_EQ(again->_children.GetItem(String("ratio"))->_doubleValue, 12.75);
    // The parent links are rebuilt by parsing: a disk points to its array, not to the root.
    EXPECT_EQ(again->_children.GetItem(String("disks"))->_items[2]->_parent, again->_children.GetItem(String("disks")));
}

} // namespace
} // namespace Qorva
