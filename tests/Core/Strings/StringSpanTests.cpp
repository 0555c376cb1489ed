// string_span and string: null versus empty, comparison, search, split, trim, building text,
// parsing and the owning string's buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/Strings/String.h"
#include "Core/Strings/format_argument.h"
#include "Core/Strings/string_span.h"

using namespace Qorva;

namespace {

// Gives null its own spelling, so that a comparison of shown texts fails when a null span turns up
// where an empty one is expected, or the other way round.
std::string Show(const string_span& s)
{
    return s.is_null() ? std::string("<null>") : s.std_str();
}

std::vector<std::string> Show(const std::vector<string_span>& pieces)
{
    std::vector<std::string> shown;
    for (const string_span& piece : pieces)
        shown.push_back(Show(piece));
    return shown;
}

std::string MessageOf(const Exception& e)
{
    return e.getMessage().std_str();
}

} // namespace

// Ordering and equality treat null differently: compare_str ranks null and "" as the same (0),
// while is_equal keeps them apart. A result of 0 therefore does not prove that is_equal holds. The
// row with "\xc3\xa9" fixes the byte order: 0xc3 counts as a negative char, so it sorts before
// 'a'.
TEST(StringSpan, ComparisonTable)
{
    struct Case { string_span a; string_span b; bool caseSensitive; int compare; bool equal; };
    const Case cases[] = {
        {string_span(), string_span(""), true, 0, false},
        {string_span(), string_span(), true, 0, true},
        {string_span(), string_span("a"), true, -1, false},
        {"abc", "ABD", false, -1, false},
        {"abc", "ABC", true, 1, false},
        {"abc", "ABC", false, 0, true},
        {"ab", "abc", true, -1, false},
        {"abc", "ab", true, 1, false},
        {"\xc3\xa9", "a", true, -1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.compare_str(c.b, c.caseSensitive), c.compare) << Show(c.a) << " vs " << Show(c.b);
        EXPECT_EQ(c.a.is_equal(c.b, c.caseSensitive), c.equal) << Show(c.a) << " vs " << Show(c.b);
    }
    EXPECT_TRUE(string_span("a") < string_span("b"));
    EXPECT_TRUE(string_span("a") == "a");
    EXPECT_TRUE(string("x") != "y");
    const char* text = "abab";
    // compare_ref looks at where the spans lie, not at their text: both hold "ab", yet the one at
    // the lower address comes first. With the same start, the shorter span comes first.
    EXPECT_EQ(string_span(text, 2).compare_ref(string_span(text + 2, 2)), -1);
    EXPECT_EQ(string_span(text, 2).compare_ref(string_span(text, 3)), -1);
    EXPECT_EQ(string_span(text, 2).compare_ref(string_span(text, 2)), 0);
}

TEST(StringSpan, SubstringsNeverReachOutside)
{
    string_span abc("abc");
    // A start beyond the end gives null, but a start exactly at the end (3 for "abc") gives an
    // empty span that is not null.
    EXPECT_TRUE(abc.substring(5, 2).is_null());
    EXPECT_FALSE(abc.substring(3, 2).is_null());
    EXPECT_TRUE(abc.substring(3, 2).empty());
    EXPECT_EQ(Show(abc.substring(1, string_span::npos)), "bc");
    EXPECT_EQ(Show(abc.substring(1, 1)), "b");
    EXPECT_EQ(Show(abc.right(5)), "abc");
    EXPECT_EQ(Show(abc.right(2)), "bc");
    EXPECT_EQ(Show(abc.left(5)), "abc");
    EXPECT_EQ(Show(abc.truncate(1)), "a");
    // Reading at the index equal to the length yields a zero character instead of failing, and so
    // does last() on an empty span.
    EXPECT_EQ(abc[3], '\0');
    EXPECT_EQ(abc.first(), 'a');
    // Still 'c' after truncate(1) above: truncate returns a shorter span and leaves its own object
    // as it was.
    EXPECT_EQ(abc.last(), 'c');
    EXPECT_EQ(string_span("").last(), '\0');
    EXPECT_TRUE(string_span().substring(0, 1).empty());
}

// An empty search text is found at both ends, so in "abc" first is 0 and last is 3, whereas a null
// one is not found. Matches may overlap: the last "xyx" in "xyxyx" starts at 2, inside the first.
TEST(StringSpan, SearchTable)
{
    struct Case { string_span text; string_span what; bool caseSensitive; size_t first; size_t last; };
    const size_t npos = string_span::npos;
    const Case cases[] = {
        {"aXa", "a", true, 0, 2},     {"abc", "a", true, 0, 0},    {"abc", "", true, 0, 3},
        {"abc", "abcd", true, npos, npos}, {"abc", "B", true, npos, npos}, {"abc", "B", false, 1, 1},
        {string_span(), "a", true, npos, npos}, {"abc", string_span(), true, npos, npos},
        {"xyxyx", "xyx", true, 0, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text.first_index_of(c.what, c.caseSensitive), c.first) << Show(c.text) << " / " << Show(c.what);
        EXPECT_EQ(c.text.last_index_of(c.what, c.caseSensitive), c.last) << Show(c.text) << " / " << Show(c.what);
    }
    EXPECT_TRUE(string_span("Hello").starts_with("he", false));
    EXPECT_FALSE(string_span("Hello").starts_with("he"));
    EXPECT_TRUE(string_span("Hello").ends_with("LLO", false));
    EXPECT_FALSE(string_span("lo").ends_with("hello"));
    // Null does not even start with the empty text, in line with the null rows of the table.
    EXPECT_FALSE(string_span().starts_with(""));
    EXPECT_TRUE(string_span("abc").contains("bc"));
}

TEST(StringSpan, SplitTable)
{
    auto first = string_span("k=v=w").split_on_first("=");
    EXPECT_EQ(Show(first.first), "k");
    EXPECT_EQ(Show(first.second), "v=w");
    auto last = string_span("k=v=w").split_on_last("=");
    EXPECT_EQ(Show(last.first), "k=v");
    EXPECT_EQ(Show(last.second), "w");
    auto trailing = string_span("k=").split_on_first("=");
    // An empty second half means the separator was there with nothing after it; a null one means
    // there was no separator. That is how a caller tells "k=" from "k".
    EXPECT_FALSE(trailing.second.is_null());
    EXPECT_TRUE(trailing.second.empty());
    EXPECT_TRUE(string_span("k").split_on_first("=").second.is_null());

    // Without skipEmpty a split yields at least one piece, so a null text comes back as a single
    // null piece; with skipEmpty it yields no pieces.
    struct Case { string_span text; string_span separator; bool skipEmpty; std::vector<std::string> expected; };
    const Case cases[] = {
        {"a,b,", ",", false, {"a", "b", ""}},
        {"a,b,", ",", true, {"a", "b"}},
        {",a,,b", ",", false, {"", "a", "", "b"}},
        {"abc", ",", false, {"abc"}},
        {string_span(), ",", false, {"<null>"}},
        {string_span(), ",", true, {}},
        {"a--b", "--", false, {"a", "b"}},
        // An empty separator must not spin.
        {"abc", "", false, {"abc"}},
        {"abc", string_span(), false, {"abc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(c.text.split(c.separator, c.skipEmpty)), c.expected) << Show(c.text);
    // The third argument turns case sensitivity off, so "x" cuts at both 'X' and 'x'.
    EXPECT_EQ(Show(string_span("aXbxc").split("x", false, false)), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(StringSpan, Trimming)
{
    // The argument is a set of characters, not a prefix: blanks, line breaks and both kinds of
    // quote are peeled off in whatever order they come.
    EXPECT_EQ(Show(string_span(" \t\"'value'\"\r\n").trim(string_span::trim_chars)), "value");
    EXPECT_EQ(Show(string_span("xxaxx").trim_left("x")), "axx");
    EXPECT_EQ(Show(string_span("xxaxx").trim_right("x")), "xxa");
    EXPECT_EQ(Show(string_span("  ").trim(" ")), "");
    // A null or empty set has nothing to strip, so the blanks stay.
    EXPECT_EQ(Show(string_span(" a ").trim(nullptr)), " a ");
    EXPECT_EQ(Show(string_span(" a ").trim("")), " a ");
}

TEST(StringSpan, BuildingText)
{
    // When the padding is uneven, the right side gets the extra character: "ab" centred in 7
    // leaves 5 to fill, 2 on the left and 3 on the right. A text wider than the field is cut only
    // if the last argument is true, and then its start is kept. Positions past the end are
    // harmless: remove clips its count and insert appends.
    struct Case { string result; std::string expected; };
    const Case cases[] = {
        {string_span("ab").align_center(7, '*', false), "**ab***"},
        {string_span("abcd").align_right(2, ' ', true), "ab"},
        {string_span("abcd").align_right(2, ' ', false), "abcd"},
        {string_span("ab").align_right(4, '0'), "00ab"},
        {string_span("ab").align_left(4, '.'), "ab.."},
        {string_span("ab").align_left(4, '\0'), "ab"},
        {string_span("ab").padding_both_sides(5, '-'), "-ab--"},
        {string_span("ab") + "cd", "abcd"},
        {string_span("abcdef").remove(1, 2), "adef"},
        {string_span("abcdef").remove(4, 99), "abcd"},
        {string_span("abc").remove(4, 1), "abc"},
        {string_span("abc").insert("X", 0), "Xabc"},
        {string_span("abc").insert("X", 1), "aXbc"},
        {string_span("abc").insert("X", 9), "abcX"},
        {string_span("MiXed-1").to_upper(), "MIXED-1"},
        {string_span("MiXed-1").to_lower(), "mixed-1"},
        {string_span("a.b.c").replace(".", "::"), "a::b::c"},
        {string_span("aAa").replace("a", "b", false), "bbb"},
        {string_span("abc").replace("", "x"), "abc"},
        {string_span("abc").replace("z", "x"), "abc"},
        {string_span::join(std::vector<string_span>{"a", "", "b"}, ", ", false), "a, , b"},
        {string_span::join(std::vector<string_span>{"a", "", "b"}, ", ", true), "a, b"},
        {string_span::join(std::set<string_span>{"b", "a"}, "+"), "a+b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(c.result), c.expected);
    // Results without characters come back as null, not as empty: upper-casing "", a repeat count
    // of 0 and a repeated zero character all do so.
    EXPECT_TRUE(string_span("").to_upper().is_null());
    EXPECT_TRUE(string(0, 'x').is_null());
    EXPECT_TRUE(string(3, '\0').is_null());
    EXPECT_EQ(Show(string(3, 'x')), "xxx");
}

TEST(StringSpan, IntegerParsing)
{
    // Parsing skips leading blanks, stops at the first character that is not a digit and gives 0
    // if there was none. Base 0 takes the base from the prefix, so "0x1f" is 1 * 16 + 15 = 31.
    EXPECT_EQ(string_span("255").parse_u8(), 255);
    EXPECT_EQ(string_span("12abc").parse_i64(), 12);
    EXPECT_EQ(string_span("abc").parse_i64(), 0);
    EXPECT_EQ(string_span("  -42").parse_int(), -42);
    EXPECT_EQ(string_span("ff").parse_i64(16), 255);
    EXPECT_EQ(string_span("0x1f").parse_i64(0), 31);
    EXPECT_EQ(string_span("4294967295").parse_u32(), 4294967295u);
    EXPECT_EQ(string_span("4294967297").parse_i32(), 1) << "cut to 32 bits without a check";
    EXPECT_EQ(string_span().parse_i64(), 0);

    // Each parser returns a different type, so the rows wrap them in lambdas of one signature. The
    // returned value is not looked at; only the exception counts.
    struct Failure { string_span text; int (*parse)(const string_span&); std::string message; };
    // The narrow parsers can print the value that did not fit, since it was read in a wider type
    // first. The i64 row has no such value and carries the C library's range error text instead,
    // in glibc's wording.
    const Failure failures[] = {
        {"256", [](const string_span& s) { return int(s.parse_u8()); }, "Overflow Parsing \"256\" u8 base10 - (value is 256): "},
        {"-1", [](const string_span& s) { return int(s.parse_u8()); }, "Overflow Parsing \"-1\" u8 base10 - (value is -1): "},
        {"128", [](const string_span& s) { return int(s.parse_i8()); }, "Overflow Parsing \"128\" i8 base10 - (value is 128): "},
        {"-32769", [](const string_span& s) { return int(s.parse_i16()); }, "Overflow Parsing \"-32769\" i16 base10 - (value is -32769): "},
        {"65536", [](const string_span& s) { return int(s.parse_u16()); }, "Overflow Parsing \"65536\" u16 base10 - (value is 65536): "},
        {"2147483648", [](const string_span& s) { return s.parse_int(); }, "Overflow Parsing \"2147483648\" int base10 - (value is 2147483648): "},
        {"-1", [](const string_span& s) { return int(s.parse_uint()); }, "Overflow Parsing \"-1\" uint base10 - (value is -1): "},
        {"4294967296", [](const string_span& s) { return int(s.parse_u32()); }, "Overflow Parsing \"4294967296\" u32 base10 - (value is 4294967296): "},
        {"99999999999999999999", [](const string_span& s) { return int(s.parse_i64()); }, "Parsing \"99999999999999999999\" i64 base10 - error: Numerical result out of range"},
        {"Off", [](const string_span& s) { return int(s.parse_bool()); }, "Parsing \"Off\" to bool"},
    };
    for (const Failure& f : failures) {
        try {
            f.parse(f.text);
            // Without this, a parser that accepts the bad text would let its row pass unnoticed.
            ADD_FAILURE() << "no exception for " << Show(f.text);
        } catch (const InvalidDataException& e) {
            EXPECT_EQ(MessageOf(e), f.message);
            EXPECT_EQ(e.getExceptionType().std_str(), "Invalid Data");
        }
    }
}

TEST(StringSpan, BoolAndDoubleParsing)
{
    for (const char* yes : {"true", "YES", "y", "T", "1", "-1"})
        EXPECT_TRUE(string_span(yes).parse_bool()) << yes;
    for (const char* no : {"false", "No", "f", "N", "0"})
        EXPECT_FALSE(string_span(no).parse_bool()) << no;
    // Blanks are not skipped here, unlike in integer and double parsing.
    EXPECT_THROW(string_span(" true").parse_bool(), InvalidDataException);

    struct Case { string_span text; double expected; };
    // Quotes and blanks around the number are dropped and trailing text is ignored. The expected
    // values are exact in binary, so they can be compared without a tolerance.
    const Case numbers[] = {{"\"1.5\"", 1.5}, {" '-2.25' ", -2.25}, {"+3", 3.0}, {"4.5kg", 4.5}, {"1e3", 1000.0}};
    for (const Case& c : numbers)
        EXPECT_EQ(c.text.parse_double(), c.expected) << Show(c.text);
    // Doubles report failure as NaN, not by an exception. A digit must follow the optional sign,
    // which rules out ".5" and "- 1", and a value too large gives NaN instead of infinity.
    for (const char* bad : {".5", "-", "", "abc", "- 1", "1e999", "-1e999"})
        EXPECT_TRUE(std::isnan(string_span(bad).parse_double())) << bad;
    EXPECT_TRUE(std::isnan(string_span().parse_double()));
}

TEST(OwnedString, GrowsFromTheInlineBufferByHalves)
{
    string s;
    EXPECT_TRUE(s.is_null());
    EXPECT_EQ(s.c_str(), nullptr);
    // 63 characters and the terminator exactly fill the first 64 bytes, so the next character
    // forces growth.
    for (int i = 0; i < 63; ++i)
        s.push_back('a');
    EXPECT_EQ(s.capacity(), 64u);
    s += 'b';
    // Growth adds half the old capacity plus one: 64 + 32 + 1 = 97, and later 97 + 48 + 1 = 146.
    EXPECT_EQ(s.capacity(), 97u);
    EXPECT_EQ(s.size(), 64u);
    EXPECT_EQ(std::string(s.c_str()), std::string(63, 'a') + "b");
    // Stops at 97 characters, which need 98 bytes with the terminator, one more than the capacity.
    while (s.size() < 97)
        s += 'c';
    EXPECT_EQ(s.capacity(), 146u);
    // Appending a zero character is ignored, so the size stays at 97.
    s += '\0';
    EXPECT_EQ(s.size(), 97u);
    s.clear();
    EXPECT_TRUE(s.is_null());
    // Clearing also gives up the grown buffer: the capacity is back to its starting value.
    EXPECT_EQ(s.capacity(), 64u);
}

TEST(OwnedString, CopyAdoptAndSelfReference)
{
    string inlineText("short");
    string heapText(std::string(100, 'h'));
    string taker;
    taker.adopt(inlineText);
    EXPECT_EQ(Show(taker), "short");
    EXPECT_TRUE(inlineText.is_null());
    // Taken before adopt, because heapText is null once its buffer has moved to the taker.
    const char* heapBytes = heapText.c_str();
    taker.adopt(heapText);
    EXPECT_EQ(taker.c_str(), heapBytes) << "a heap buffer is taken over, not copied";
    EXPECT_TRUE(heapText.is_null());
    string none;
    // Adopting a null string leaves the taker null too; its former text does not survive.
    taker.adopt(none);
    EXPECT_TRUE(taker.is_null());

    string s("abc");
    // The appended span points into the string's own buffer, so the source bytes must stay
    // readable while the string is changed.
    s += s;
    EXPECT_EQ(Show(s), "abcabc");
    // The same with growth in the middle: 60 + 60 characters do not fit in 64 bytes, so the source
    // would be lost if the old bytes were dropped before being copied.
    string big(std::string(60, 'x'));
    big += big;
    EXPECT_EQ(Show(big), std::string(120, 'x'));
    // The source is again a view into the target, this time overlapping the place it is copied to:
    // "abcabc" from 2, length 3, is "cab".
    s = s.substring(2, 3);
    EXPECT_EQ(Show(s), "cab");
    s = string_span();
    EXPECT_TRUE(s.is_null());
    // Appending nothing does not turn a null string into an empty one.
    s += "";
    EXPECT_TRUE(s.is_null());

    string_span& view = s;
    view = string_span("copied");
    EXPECT_EQ(Show(s), "copied") << "assigning through the base copies the bytes";

    // The older String converts to both newer types, and a null one stays null as a span.
    String legacy("legacy");
    EXPECT_EQ(Show(string_span(legacy)), "legacy");
    EXPECT_TRUE(string_span(String()).is_null());
    EXPECT_EQ(Show(string(legacy)), "legacy");
}
