// A parsed document as its callers see it: read where they look, changed like a built tree,
// written the same whether or not anyone looked, and its nodes valid after the document.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Containers/List.h"
#include "Core/Json/Json.h"
#include "Core/Strings/String.h"
#include "Support/CapturingTrace.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using ::Qorva::Test::Text;

// A failed parse still gives a root, with the type TypeInvalid, so a test that needs a good
// document checks the type.
std::unique_ptr<Json> Parsed(std::string const& text)
{
    return std::unique_ptr<Json>(Json::Parse(String(text)).Release());
}

// Throws instead of returning null, so a missing name fails the test with its text rather than
// through a null dereference.
Json& Member(Json const& node, char const* name)
{
    Json* member = node._children.GetItem(String(name));
    if (member == nullptr)
        throw std::runtime_error(std::string("no member ") + name);
    return *member;
}

// Makes a node of every value, as a caller walking the whole document would.
void VisitAll(Json const& node)
{
    for (int i = 0; i < node._children.Count(); ++i)
        VisitAll(*node._children[i]);
    for (Json* item : node._items)
        VisitAll(*item);
}

class JsonParsedDocumentTest : public ::testing::Test
{
protected:
    Qorva::Test::ScopedStaticState _state;
};

TEST_F(JsonParsedDocumentTest, ValuesReadBackAtTheirLimits)
{
    // The integers sit on both sides of 2^59 and of -2^59 and at the two ends of int64, where a
    // narrower storage form would lose bits. The strings are 0, 7, 8 and 3 bytes long, the last
    // with a NUL inside.
    std::unique_ptr<Json> root = Parsed("{\"i\":[0,-1,576460752303423487,576460752303423488,-576460752303423488,"
                                        "-576460752303423489,9223372036854775807,-9223372036854775808,012,0x1F],"
                                        "\"d\":[1.5,-0.25,1e400.0],"
                                        "\"s\":[\"\",\"seven77\",\"eight888\",\"a\\u0000b\"]}");
    ASSERT_EQ(root->_type, Json::TypeObject);
    std::vector<int64_t> integers;
    for (Json* item : Member(*root, "i")._items) {
        EXPECT_EQ(item->_type, Json::TypeInteger);
        integers.push_back(item->_intValue);
    }
    // Octal and hexadecimal spellings read as the system's number conversion reads them.
    EXPECT_EQ(integers, (std::vector<int64_t>{0, -1, 576460752303423487LL, 576460752303423488LL, -576460752303423488LL,
                                              -576460752303423489LL, INT64_MAX, INT64_MIN, 10, 31}));
    Json& doubles = Member(*root, "d");
    EXPECT_EQ(doubles._items[0]->_doubleValue, 1.5);
    EXPECT_EQ(doubles._items[1]->_doubleValue, -0.25);
    // The exponent is beyond what a double can hold, so the type is checked and the value left
    // open.
    EXPECT_EQ(doubles._items[2]->_type, Json::TypeDouble);
    std::vector<std::string> strings;
    for (Json* item : Member(*root, "s")._items)
        strings.push_back(Text(item->_stringValue));
    // The explicit length of 3 keeps the NUL and the b; without it the expected string would end
    // after the a.
    EXPECT_EQ(strings, (std::vector<std::string>{"", "seven77", "eight888", std::string("a\0b", 3)}));
    // Both calls must return the same node, and an item's parent is the array that holds it, not
    // the root.
    EXPECT_EQ(Member(*root, "s")._items[0]->_parent, &Member(*root, "s"));
}

// Writing straight from the parsed text and writing the nodes made from it give one text.
TEST_F(JsonParsedDocumentTest, ADocumentWritesTheSameWhetherOrNotItWasVisited)
{
    std::string manyNames = "{";
    // For i = 35 to 39, i % 35 repeats the names 0 to 4, so the 41 members in the text come down
    // to 36: 35 long names and "last".
    for (int i = 0; i < 40; ++i)
        manyNames += "\"a rather long member name " + std::to_string(i % 35) + "\":" + std::to_string(i) + ",";
    manyNames += "\"last\":{}}";
    struct Case
    {
        std::string text;
        std::string written;
    };
    // The expected texts pin the writer's form: a repeated name keeps its first place with its
    // last value, doubles get two decimals, and an object ends with a newline even inside an
    // array. An empty expected text means that just the two writings are compared.
    std::vector<Case> cases = {
        {"{\"a\":1,\"b\":2,\"a\":3}", "{ \"a\" : 3, \"b\" : 2 }\n"},
        {"[{\"same name\":1,\"other\":[],\"same name\":{\"x\":null}}]",
         "[ { \"same name\" : { \"x\" : null }\n, \"other\" : [  ] }\n ]"},
        {"{\"d\":[0.5,2.0,-3.5],\"t\":[true,false],\"q\":\"say \\\"hi\\\"\\n\"}",
         "{ \"d\" : [ 0.50, 2.00, -3.50 ], \"t\" : [ true, false ], \"q\" : \"say \\\"hi\\\"\\n\" }\n"},
        {manyNames, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        // Nothing has looked inside this document when it is written.
        std::string untouched = Text(Parsed(c.text)->ToString());
        if (!c.written.empty()) {
            EXPECT_EQ(untouched, c.written);
        }
        // The same text is parsed a second time, so the nodes made by the visit can't influence
        // the first result.
        std::unique_ptr<Json> visited = Parsed(c.text);
        VisitAll(*visited);
        EXPECT_EQ(Text(visited->ToString()), untouched);
    }
    std::unique_ptr<Json> repeated = Parsed(manyNames);
    EXPECT_EQ(repeated->_children.Count(), 36);
    // Name 0 comes first with 0 and again with 35; the later value stays.
    EXPECT_EQ(Member(*repeated, "a rather long member name 0")._intValue, 35);
    EXPECT_EQ(Text(repeated->_children[35]->_name), "last");
}

TEST_F(JsonParsedDocumentTest, AParsedDocumentChangesLikeABuiltOne)
{
    struct Case
    {
        char const* what;
        // Edits the tree in place. The whole tree is written afterwards, so a change that
        // disturbed a neighbour would show too.
        std::function<void(Json&)> change;
        std::string written;
    };
    std::string const text = "{\"name\":\"array one\",\"volumes\":[{\"id\":1},{\"id\":2}],\"counters\":[7,8]}";
    std::vector<Case> cases = {
        {"a member added to the root", [](Json& root) { root.AddChildPropertyBool("extra", true); },
         "{ \"name\" : \"array one\", \"volumes\" : [ { \"id\" : 1 }\n, { \"id\" : 2 }\n ], \"counters\" : [ 7, 8 ], "
         "\"extra\" : true }\n"},
        {"a member replaced in its place", [](Json& root) { root.AddChildPropertyInt("name", 5); },
         "{ \"name\" : 5, \"volumes\" : [ { \"id\" : 1 }\n, { \"id\" : 2 }\n ], \"counters\" : [ 7, 8 ] }\n"},
        {"a value changed in a nested object",
         [](Json& root) { Member(*Member(root, "volumes")._items[1], "id")._intValue = 20; },
         "{ \"name\" : \"array one\", \"volumes\" : [ { \"id\" : 1 }\n, { \"id\" : 20 }\n ], \"counters\" : [ 7, 8 ] }\n"},
        {"an item added to a parsed array", [](Json& root) { Member(root, "counters").AddArrayItemInt(9); },
         "{ \"name\" : \"array one\", \"volumes\" : [ { \"id\" : 1 }\n, { \"id\" : 2 }\n ], \"counters\" : [ 7, 8, 9 ] }\n"},
        {"items moved out and the array emptied",
         [](Json& root) {
             // Append moves the items out of the parsed array, which is why "volumes" is written
             // empty although it was not cleared. "counters" reaches the same state through Clear.
             List<Json> moved;
             moved.Append(Member(root, "volumes")._items);
             Member(root, "counters")._items.Clear();
         },
         "{ \"name\" : \"array one\", \"volumes\" : [  ], \"counters\" : [  ] }\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Json> root = Parsed(text);
        c.change(*root);
        EXPECT_EQ(Text(root->ToString()), c.written);
    }
}

// A walk over a long parsed list (a hundred thousand volumes) sees each item in turn without
// making the list into nodes: the list stays on its tape and is written as it came.
TEST_F(JsonParsedDocumentTest, VisitingEachItemLeavesTheListOnItsTape)
{
    std::string const text = "{\"volumes\":[{\"name\":\"v1\"},{\"name\":\"v2\"},{\"name\":\"v3\"}]}";
    struct Case
    {
        char const* what;
        bool madeIntoNodes;
        // Zero lets the walk run to its end; otherwise the visitor returns false once this many
        // items were seen.
        int stopAfter;
        std::vector<std::string> seen;
    };
    std::vector<Case> cases = {
        {"every item, on the tape", false, 0, {"v1", "v2", "v3"}},
        {"stopped by the visitor, on the tape", false, 2, {"v1", "v2"}},
        {"every item, made into nodes before", true, 0, {"v1", "v2", "v3"}},
        {"stopped by the visitor, made into nodes before", true, 1, {"v1"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Json> root = Parsed(text);
        std::string const written = Text(root->ToString());
        Json& volumes = Member(*root, "volumes");
        // Makes the nodes before the walk, which must then hand out these instead of temporary
        // ones.
        if (c.madeIntoNodes)
            VisitAll(volumes);
        std::vector<std::string> seen;
        // The visitor's result says whether to go on, and VisitEach returns false when it was
        // stopped. With stopAfter 2, the first item gives 1 < 2 and goes on; the second gives 2 <
        // 2 and stops.
        bool const whole = volumes._items.VisitEach([&](Json& item) {
            seen.push_back(Text(Member(item, "name")._stringValue));
            // Leaves a mark on the visited item, which later shows whether it was a lasting node
            // or one made for the walk.
            item.AddChildPropertyString("seen", "yes");
            return c.stopAfter == 0 || static_cast<int>(seen.size()) < c.stopAfter;
        });
        EXPECT_EQ(whole, c.stopAfter == 0);
        EXPECT_EQ(seen, c.seen);
        // Unread is non-null as long as the list has not been made into nodes, so this fails if
        // the walk itself did that.
        EXPECT_EQ(volumes._items.Unread() != nullptr, !c.madeIntoNodes);
        // An item made for the walk alone takes what the visitor changed with it.
        if (!c.madeIntoNodes)
            EXPECT_EQ(Text(root->ToString()), written);
        else
            EXPECT_EQ(Text(Member(*volumes._items[0], "seen")._stringValue), "yes");
        // An early stop takes nothing from the list.
        EXPECT_EQ(volumes._items.Count(), 3);
    }
}

// The array targets keep items of a reply after the reply itself is gone.
TEST_F(JsonParsedDocumentTest, NodesTakenFromADocumentOutliveIt)
{
    // Declared outside the block so that it outlives the document.
    List<Json> kept;
    {
        std::unique_ptr<Json> reply = Parsed("{\"volumes\":[{\"id\":\"v1\",\"perf\":[1,2]},{\"id\":\"v2\",\"perf\":[3]}]}");
        kept.Append(Member(*reply, "volumes")._items);
    }
    ASSERT_EQ(kept.Count(), 2);
    // "perf" was not looked at while the reply lived, so reading it here needs the parsed data to
    // live on with the kept nodes.
    EXPECT_EQ(Text(kept[0]->ToString()), "{ \"id\" : \"v1\", \"perf\" : [ 1, 2 ] }\n");
    EXPECT_EQ(Text(Member(*kept[1], "id")._stringValue), "v2");
    EXPECT_EQ(Member(*kept[1], "perf")._items.Count(), 1);
}

// What a failed parse read stays readable, and an unfinished value counts as one of type 0.
TEST_F(JsonParsedDocumentTest, AFailedParseKeepsWhatItReadInOpenContainers)
{
    // The text ends inside a string with four containers open: the root, the array in it, the
    // object in that array and the inner array.
    std::unique_ptr<Json> root = Parsed("{\"a\":[1,{\"b\":\"x\",\"c\":[true,\"unfinished");
    // The root's type reports the failure, yet its members can still be looked up.
    EXPECT_EQ(root->_type, Json::TypeInvalid);
    Json& a = Member(*root, "a");
    ASSERT_EQ(a._items.Count(), 2);
    EXPECT_EQ(a._items[0]->_intValue, 1);
    Json& c = Member(*a._items[1], "c");
    ASSERT_EQ(c._items.Count(), 2);
    EXPECT_TRUE(c._items[0]->_boolValue);
    // The string that was not closed still takes a place in its array, as an item without a valid
    // type.
    EXPECT_EQ(c._items[1]->_type, Json::TypeInvalid);
}

} // namespace
} // namespace Qorva
