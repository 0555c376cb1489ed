/*
 * Builds Json trees through the property and array-item calls and compares the text they are
 * written as with exact literals, spacing and newlines included. Most tests take a fresh root from
 * NewRoot, fill it and read it back through Text; one hands the text to Python's parser instead,
 * and one receives it in pieces through WriteTo. The edge rules covered are replaced names, mixed
 * item types, numbers that are not finite, untyped nodes and very deep nesting. The fixture holds
 * a scoped static state, whose captured trace shows the warnings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/Json/Json.h"
#include "Core/Strings/String.h"
#include "Support/CapturingTrace.h"
#include "Support/PythonScript.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

// Release gives up the holder's pointer and the unique_ptr takes it over, so the whole tree is
// freed when the test's root goes out of scope.
std::unique_ptr<Json> NewRoot()
{
    return std::unique_ptr<Json>(Json::GetRootNode().Release());
}

std::string Text(Json const& node)
{
    return Qorva::Test::Text(node.ToString());
}

class JsonWriterTest : public ::testing::Test
{
protected:
    // GoogleTest constructs a new fixture for each test, so this scope opens and closes around
    // every one and no trace carries over.
    Qorva::Test::ScopedStaticState _state;
};

// The literals fix the layout: an object closes with a brace and a newline even when nested, an
// array closes with a bare bracket. That is why a comma can start a line between two objects.
TEST_F(JsonWriterTest, TreesAreWrittenInTheSystemsTextForm)
{
    struct Case
    {
        char const* name;
        std::function<void(Json&)> build;
        std::string text;
    };
    std::vector<Case> cases = {
        {"string and integer",
         [](Json& r) {
             r.AddChildPropertyString("a", "x");
             r.AddChildPropertyInt("b", 5);
         },
         "{ \"a\" : \"x\", \"b\" : 5 }\n"},
        {"empty root", [](Json&) {}, "{  }\n"},
        {"empty array", [](Json& r) { r.AddChildPropertyArray("e"); }, "{ \"e\" : [  ] }\n"},
        {"objects inside an array",
         [](Json& r) {
             NeverNull<Json> c = r.AddChildPropertyArray("c");
             c->AddArrayItemObject()->AddChildPropertyBool("d", true);
             c->AddArrayItemObject()->AddChildPropertyBool("d", true);
         },
         "{ \"c\" : [ { \"d\" : true }\n, { \"d\" : true }\n ] }\n"},
        {"every scalar kind",
         [](Json& r) {
             r.AddChildPropertyBool("t", true);
             r.AddChildPropertyBool("f", false);
             r.AddChildPropertyNull("n");
             // The lowest int64_t has no positive counterpart, so its digits cannot be had by
             // negating it first.
             r.AddChildPropertyInt(String("min"), std::numeric_limits<int64_t>::min());
             r.AddChildPropertyDouble("d", 2);
             r.AddChildPropertyObject("o");
         },
         "{ \"t\" : true, \"f\" : false, \"n\" : null, \"min\" : -9223372036854775808, \"d\" : 2.00, \"o\" : {  }\n }\n"},
        {"same name twice keeps the first place",
         [](Json& r) {
             // The second "a" replaces both value and type but stays ahead of "b": the place
             // belongs to the name, not to the latest call.
             r.AddChildPropertyInt("a", 1);
             r.AddChildPropertyInt("b", 2);
             r.AddChildPropertyString("a", "second");
         },
         "{ \"a\" : \"second\", \"b\" : 2 }\n"},
        {"items of an object are not written", [](Json& r) { r.AddArrayItemString("lost"); }, "{  }\n"},
        {"nulls do not fix an array's item type",
         [](Json& r) {
             NeverNull<Json> l = r.AddChildPropertyArray("l");
             l->AddArrayItemNull();
             l->AddArrayItemInt(1);
             l->AddArrayItemNull();
             l->AddArrayItemInt(2);
         },
         "{ \"l\" : [ null, 1, null, 2 ] }\n"},
        {"attached nodes keep their kind",
         [](Json& r) {
             // Attached nodes are handed over whole. The null node must still print as null, and a
             // root used as an array item must print like any nested object.
             r.AddChildProperty(String("x"), NeverNullTransfer<Json>(Json::GetNullNode()));
             r.AddChildPropertyArray("l")->AddArrayItemObject(NeverNullTransfer<Json>(Json::GetRootNode()));
         },
         "{ \"x\" : null, \"l\" : [ {  }\n ] }\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Json> root = NewRoot();
        c.build(*root);
        EXPECT_EQ(Text(*root), c.text);
    }
}

TEST_F(JsonWriterTest, FloatingPointAlwaysHasTwoDecimals)
{
    struct Case
    {
        double value;
        char const* text;
    };
    // Fixed notation holds even at 1e20, with no exponent. 0.005 becomes 0.01 because the nearest
    // double lies slightly above 0.005.
    for (Case const& c : {Case{2, "2.00"}, Case{-0.5, "-0.50"}, Case{3.14159, "3.14"}, Case{1234567.891, "1234567.89"},
                          Case{1e20, "100000000000000000000.00"}, Case{0.005, "0.01"}}) {
        std::unique_ptr<Json> root = NewRoot();
        root->AddChildPropertyDouble("v", c.value);
        EXPECT_EQ(Text(*root), std::string("{ \"v\" : ") + c.text + " }\n") << c.value;
    }
}

TEST_F(JsonWriterTest, NumbersJsonCannotSpellAreWrittenAsZero)
{
    for (double value :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        // Without clearing, the warning from the first value would satisfy the check for the later
        // ones.
        _state.Trace().Clear();
        std::unique_ptr<Json> root = NewRoot();
        root->AddChildPropertyDouble("latency", value);
        root->AddChildPropertyArray("l")->AddArrayItemDouble(value);
        EXPECT_EQ(Text(*root), "{ \"latency\" : 0.00, \"l\" : [ 0.00 ] }\n") << value;
        EXPECT_TRUE(_state.Trace().Contains("[WARN ] JSON value of \"latency\" is not a finite number; written as 0."));
    }
}

TEST_F(JsonWriterTest, NamesAndValuesAreEscapedAlike)
{
    struct Case
    {
        std::string raw;
        std::string escaped;
    };
    std::vector<Case> cases = {
        {"plain", "plain"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\temp", "C:\\\\temp"},
        {"a\tb\nc\rd\be\ff", "a\\tb\\nc\\rd\\be\\ff"},
        {"nul\x01 esc\x1b unit\x1f", "nul\\u0001 esc\\u001b unit\\u001f"},
        {"/dev/sda \xc3\xa9t\xc3\xa9", "/dev/sda \xc3\xa9t\xc3\xa9"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.escaped);
        std::unique_ptr<Json> root = NewRoot();
        // The same raw text serves as name, value and array item, so an escape missing in one of
        // the three places shows.
        root->AddChildPropertyString(String(c.raw), String(c.raw));
        root->AddChildPropertyArray("l")->AddArrayItemString(String(c.raw));
        EXPECT_EQ(Text(*root),
                  "{ \"" + c.escaped + "\" : \"" + c.escaped + "\", \"l\" : [ \"" + c.escaped + "\" ] }\n");
    }
}

TEST_F(JsonWriterTest, EveryDocumentWrittenIsValidJsonForAPeer)
{
    std::unique_ptr<Json> root = NewRoot();
    std::string hostile = "disk \"0\"\\ \x01\x02\x7f \xe2\x82\xac";
    root->AddChildPropertyString(String(hostile), String(hostile));
    NeverNull<Json> list = root->AddChildPropertyArray(String(hostile + "list"));
    list->AddArrayItemObject()->AddChildPropertyDouble(String("x\ny"), std::nan(""));
    std::string script = "import json, sys\n"
                         "doc = json.loads(sys.stdin.buffer.read())\n"
                         "sys.stdout.write(json.dumps(doc, sort_keys=True))\n";
    std::string parsed = ::Qorva::Test::RunPython(script, {}, Text(*root));
    EXPECT_EQ(
        parsed,
        "{\"disk \\\"0\\\"\\\\ \\u0001\\u0002\\u007f \\u20ac\": \"disk \\\"0\\\"\\\\ \\u0001\\u0002\\u007f \\u20ac\", "
        "\"disk \\\"0\\\"\\\\ \\u0001\\u0002\\u007f \\u20aclist\": [{\"x\\ny\": 0.0}]}");
}

TEST_F(JsonWriterTest, ArrayItemsMustShareOneType)
{
    struct Case
    {
        char const* name;
        std::function<void(Json&)> first;
        std::function<void(Json&)> second;
    };
    // Types are compared strictly: 1.5 after 1 is refused rather than widened. A null node
    // attached through AddArrayItemObject is refused too, although AddArrayItemNull is accepted in
    // any array here.
    std::vector<Case> cases = {
        {"int after string", [](Json& l) { l.AddArrayItemString("a"); }, [](Json& l) { l.AddArrayItemInt(1); }},
        {"double after int", [](Json& l) { l.AddArrayItemInt(1); }, [](Json& l) { l.AddArrayItemDouble(1.5); }},
        {"array after object", [](Json& l) { l.AddArrayItemObject(); }, [](Json& l) { l.AddArrayItemArray(); }},
        {"attached null after bool", [](Json& l) { l.AddArrayItemBool(true); },
         [](Json& l) { l.AddArrayItemObject(NeverNullTransfer<Json>(Json::GetNullNode())); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Json> root = NewRoot();
        NeverNull<Json> list = root->AddChildPropertyArray("l");
        c.first(*list);
        // A null in between must not make the array forget the type its first item fixed.
        list->AddArrayItemNull();
        try {
            c.second(*list);
            ADD_FAILURE() << "no exception";
        } catch (FailedValidationException const& e) {
            EXPECT_EQ(e.getMessage().std_str(), "JSON array items must all be of the same type.");
        }
        // The first item and the null make two; the refused item must not have been added before
        // the exception.
        EXPECT_EQ(list->_items.Count(), 2);
    }
}

TEST_F(JsonWriterTest, NestedNodeIsWrittenAloneWithItsName)
{
    std::unique_ptr<Json> root = NewRoot();
    NeverNull<Json> disk = root->AddChildPropertyObject("disk");
    disk->AddChildPropertyString("name", "sda");
    NeverNull<Json> reads = disk->AddChildPropertyArray("reads");
    reads->AddArrayItemInt(3);
    // Writing starts at the given node with its own name and no enclosing braces. The object keeps
    // its closing newline, the array has none.
    EXPECT_EQ(Text(*disk), "\"disk\" : { \"name\" : \"sda\", \"reads\" : [ 3 ] }\n");
    EXPECT_EQ(Text(*reads), "\"reads\" : [ 3 ]");
    EXPECT_EQ(reads->_parent, disk.ptr());
    EXPECT_EQ(disk->_parent, root.get());
}

TEST_F(JsonWriterTest, UntypedNodeCannotBeWritten)
{
    std::unique_ptr<Json> root = NewRoot();
    // A property added by name alone has no type yet. Adding it succeeds; the error comes when the
    // tree is written.
    root->AddChildProperty(String("pending"));
    try {
        Text(*root);
        ADD_FAILURE() << "no exception";
    } catch (RuntimeException const& e) {
        EXPECT_EQ(e.getMessage().std_str(), "Unknown Json type:0");
    }
}

// Far deeper than a thread's stack could follow one frame per level.
TEST_F(JsonWriterTest, DeepTreeIsWrittenAndFreedWithoutRecursion)
{
    int const depth = 200000;
    std::unique_ptr<Json> root = NewRoot();
    Json* node = root->AddChildPropertyArray("deep").ptr();
    // Odd steps put an object into an array, even steps put an array "a" into an object. The last
    // step, 199999, is odd, so the innermost node is an empty object.
    for (int i = 1; i < depth; ++i)
        node = (i % 2 ? node->AddArrayItemObject() : node->AddChildPropertyArray("a")).ptr();
    std::string expected = "{ \"deep\" : [ ";
    for (int i = 1; i < depth; ++i)
        expected += i % 2 ? "{ " : "\"a\" : [ ";
    // Closers run from the innermost level outwards, the reverse of the openers above.
    for (int i = depth - 1; i >= 1; --i)
        expected += i % 2 ? " }\n" : " ]";
    expected += " ] }\n";
    // The text is about 1.5 million characters; EXPECT_TRUE keeps both copies out of a failure
    // message.
    EXPECT_TRUE(Text(*root) == expected);
    // Frees 200,001 nodes at once; a destructor that called itself per level would exhaust the
    // stack here.
    root.reset();
}

TEST_F(JsonWriterTest, ASinkReceivesTheSameTextInPiecesAndCanStopTheWriting)
{
    // Several pieces' worth, with texts that need escaping across the piece boundaries.
    std::unique_ptr<Json> root = NewRoot();
    Json* items = root->AddChildPropertyArray("items").ptr();
    for (int i = 0; i < 40000; ++i) {
        Json* item = items->AddArrayItemObject().ptr();
        item->AddChildPropertyString("name", String("disk \"" + std::to_string(i) + "\"\n"));
        // The LL suffix makes the product 64 bits wide: the last item gives 39,999,119,997, which
        // a 32-bit int cannot hold.
        item->AddChildPropertyInt("size", i * 1000003LL);
        item->AddChildPropertyString("padding", String(std::string(60, 'x')));
    }
    std::string whole = Text(*root);
    // Guards the setup: if the items shrank, the text might no longer span several pieces and the
    // checks below would prove little.
    ASSERT_GT(whole.size(), 3u * 1048576u);

    std::string streamed;
    int pieces = 0;
    EXPECT_TRUE(root->WriteTo([&](char const* bytes, size_t count) {
        ++pieces;
        streamed.append(bytes, count);
        return true;
    }));
    EXPECT_TRUE(streamed == whole) << streamed.size() << " of " << whole.size() << " bytes";
    EXPECT_GT(pieces, 2);

    int calls = 0;
    // The first call returns true, the second false. WriteTo must report the stop, and a count
    // still at 2 shows that no piece follows a refusal.
    EXPECT_FALSE(root->WriteTo([&](char const*, size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace Qorva
