// The new formatter: keys by index or name, repetition, "<null>" and "<format error>", and the
// options each value type reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/Strings/String.h"
#include "Core/Strings/format_argument.h"
#include "Core/Strings/string_span.h"

using namespace Qorva;

namespace {

// A null result and a rendered "<null>" look the same here, so a test that must tell them apart
// has to ask is_null itself.
std::string Show(const string& s)
{
    return s.is_null() ? std::string("<null>") : s.std_str();
}

} // namespace

TEST(NewFormatter, KeysAndPlaceholders)
{
    struct Case { const char* format; std::vector<format_argument> args; std::string expected; };
    // Inserted text is scanned again: "{0}{1}" first becomes "{1}{1}" and then "bb". A doubled
    // brace is no escape; in "{{0}}" the outer braces are copied and "{0}" is replaced. An
    // argument with a name keeps its index too, and names match in any case. An index is read from
    // the leading digits, so "{01}" and "{1x}" both mean 1. A placeholder without a key stays as
    // written, and an unknown key gives "<null>".
    const Case cases[] = {
        {"{0} and {0}", {"a"}, "a and a"},
        {"{1} {0}", {"a", "b"}, "b a"},
        {"{2}", {"a", "b"}, "<null>"},
        {"{Name}", {format_argument("name", "value")}, "value"},
        {"{other}", {format_argument("name", "value")}, "<null>"},
        {"{name}", {"unnamed"}, "<null>"},
        {"{0}|{host}", {format_argument("host", "h"), "x"}, "h|h"},
        {"{{0}}", {"a"}, "{a}"},
        {"{{0}", {"a"}, "{a"},
        {"{}", {"a"}, "{}"},
        {"{,5}", {"a"}, "{,5}"},
        {"{0}{1}", {"{1}", "b"}, "bb"},
        {"{} {0} {1}", {"{1}", "b"}, "{} b b"},
        {"{,5} {0}", {"a"}, "{,5} a"},
        {"{0}}", {"a"}, "a}"},
        {"no braces", {"a"}, "no braces"},
        {"open {0", {"a"}, "open {0"},
        {"{01}", {"a", "b"}, "b"},
        {"{1x}", {"a", "b"}, "b"},
        {"{0}", {true}, "true"},
        {"{0}", {false}, "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(string_span(c.format).format(c.args)), c.expected) << c.format;
    EXPECT_TRUE(string_span().format(1).is_null());
    EXPECT_TRUE(string_span("").format(1).is_null());
}

TEST(NewFormatter, IndexAbove255Escapes)
{
    // Written as try and catch because the exact message is checked as well. The index is parsed
    // as an eight-bit number, so 255 is the highest.
    try {
        string_span("{300}").format(1);
        FAIL() << "no exception";
    } catch (const InvalidDataException& e) {
        EXPECT_EQ(e.getMessage().std_str(), "Overflow Parsing \"300\" u8 base10 - (value is 300): ");
    }
}

TEST(NewFormatter, TextOptions)
{
    struct Case { const char* format; std::string expected; };
    // Text is padded on the right by default, and L puts the spaces in front instead. C splits
    // them with the odd one behind: three spare spaces become one and two. Quotes and blanks
    // around an option are dropped, type letters change nothing, and a width that is too large
    // yields the error text.
    const Case cases[] = {
        {"[{0,5}]", "[ab   ]"},   {"[{0,5L}]", "[   ab]"}, {"[{0,5C}]", "[ ab  ]"},  {"[{0,5R}]", "[ab   ]"},
        {"[{0,5l}]", "[   ab]"},   {"[{0,s}]", "[ab]"},     {"[{0,s,5}]", "[ab   ]"}, {"[{0,n,5}]", "[ab   ]"},
        {"[{0, '5' }]", "[ab   ]"}, {"[{0,1}]", "[ab]"},    {"[{0,70000}]", "[<format error>]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(string_span(c.format).format("ab")), c.expected) << c.format;

    struct Cut { const char* format; std::string expected; };
    // Without T the width is only a minimum; with T it also cuts. A text shorter than the width is
    // still padded under T, but in front: "abcd" in 6 gets two leading spaces.
    for (const Cut& c : {Cut{"{0,2T}", "ab"}, Cut{"{0,2}", "abcd"}, Cut{"{0,2TL}", "ab"}, Cut{"{0,2L}", "abcd"},
                         Cut{"{0,3TC}", "abc"}, Cut{"{0,3TR}", "abc"}, Cut{"{0,6T}", "  abcd"}})
        EXPECT_EQ(Show(string_span(c.format).format("abcd")), c.expected) << c.format;

    String legacy("legacy");
    EXPECT_EQ(Show(string_span("{0}").format(legacy)), "legacy");
    std::string standard("std");
    EXPECT_EQ(Show(string_span("{0}").format(standard)), "std");
}

TEST(NewFormatter, IntegerOptions)
{
    struct Case { const char* format; format_argument value; std::string expected; };
    // Numbers pad in front by default, so L has the opposite effect from texts. Without a width, x
    // shows leading zeros to suit the type: two digits for a char, four for a short, eight for an
    // unsigned int. A given width replaces them, so 255 in 4 is "  ff". A negative int widens to
    // sixteen digits, while 255 as an int keeps eight.
    const Case cases[] = {
        {"{0,5}", 42u, "   42"},
        {"{0,05}", 42u, "00042"},
        {"{0,5L}", 42u, "42   "},
        {"{0,6C}", 42u, "  42  "},
        {"{0,1}", 12345u, "12345"},
        {"{0,x}", 255u, "000000ff"},
        {"{0,x64}", 255u, "000000ff"},
        {"{0,x,4}", 255u, "  ff"},
        {"{0,x}", static_cast<unsigned char>(10), "0a"},
        {"{0,x}", static_cast<unsigned short>(10), "000a"},
        {"{0,x}", 255ULL, "00000000000000ff"},
        {"{0,x}", static_cast<unsigned long>(0x123456789ULL), "123456789"},
        {"{0}", UINT64_MAX, "18446744073709551615"},
        {"{0,s}", 7u, "7"},
        {"{0,n}", 7, "7"},
        {"{0,u64}", 7, "7"},
        {"{0,n64}", int64_t{-7}, "-7"},
        {"{0,05}", -42, "-0042"},
        {"{0,5}", -42, "  -42"},
        {"{0,5L}", -42, "-42  "},
        {"{0,6C}", -42, " -42  "},
        {"{0,x}", static_cast<short>(-1), "ffff"},
        {"{0,x}", static_cast<signed char>(-1), "ff"},
        {"{0,x}", -1, "ffffffffffffffff"},
        {"{0,x}", 255, "000000ff"},
        {"{0,x}", int64_t{-2}, "fffffffffffffffe"},
        {"{0,99999}", 1, "<format error>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(string_span(c.format).format(std::vector<format_argument>{c.value})), c.expected) << c.format;
}

TEST(NewFormatter, FloatingPointAndOtherValues)
{
    struct Case { const char* format; std::string expected; };
    // Six decimals are the default, and type letters such as x do not alter the value. When
    // several numbers are given the last pair counts: "3,1,6,2" means width 6 and precision 2. A
    // value of 300 is refused in either position.
    const Case cases[] = {
        {"{0}", "1.500000"},       {"{0,8,2}", "    1.50"}, {"{0,f,08,2}", "00001.50"}, {"{0,finv,0,1}", "1.5"},
        {"{0,4}", "1.500000"},     {"{0,2,0}", " 2"},      {"{0,x,3,1}", "1.5"},       {"{0,300}", "<format error>"},
        {"{0,3,300}", "<format error>"}, {"{0,3,1,6,2}", "  1.50"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(string_span(c.format).format(1.5)), c.expected) << c.format;

    int value = 0;
    std::string pointer = Show(string_span("{0}").format(static_cast<void*>(&value)));
    EXPECT_EQ(pointer.substr(0, 2), "0x");
    // Two characters of prefix and at least eight digits, the same minimum that the null pointer
    // below shows as zeros.
    EXPECT_GE(pointer.size(), 10u);
    EXPECT_EQ(Show(string_span("{0}").format(static_cast<void*>(nullptr))), "0x00000000");
}

TEST(NewFormatter, ArgumentListsShareHandlers)
{
    format_arguments args(1, "two", format_argument("three", 3.0));
    // The copy must render like the source, including the lookup of the argument named "three".
    format_arguments copy = args;
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(Show(string_span("{0}-{1}-{three,0,0}").format(copy)), "1-two-3");
    const format_argument* found = get_argument_by_name(args, "THREE");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Show(found->to_string("0,1")), "3.0");
    EXPECT_EQ(get_argument_by_name(args, "missing"), nullptr);
    // An empty list is no error: the index simply finds nothing.
    EXPECT_EQ(Show(string_span("{0}").format(format_arguments())), "<null>");
}

TEST(NewFormatter, LongLinesWithManyPlaceholders)
{
    // More placeholders, option pieces and rendered bytes than an ordinary log line, with text
    // values between wide numbers: every value must land intact in its place.
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i)
        texts.push_back(std::string("t").append(std::to_string(i)));
    std::vector<format_argument> args;
    std::string format;
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        std::string digits = std::to_string(i);
        // Even positions hold numbers with ten options, of which only the final 300 matters: 8
        // becomes 299 spaces and "8".
        if (i % 2 == 0) {
            args.emplace_back(i);
            format.append("{").append(digits).append(",s,n,a,b,c,d,e,f,g,300}|");
            expected.append(300 - digits.size(), ' ').append(digits).append("|");
        } else {
            // Odd positions use one text twice, plain and then in width 4 with the spaces in
            // front: 7 gives "t7  t7|". The longest text has three characters, so the padding
            // count stays positive.
            args.emplace_back(texts[i]);
            format.append("{").append(digits).append("}{").append(digits).append(",4L}|");
            expected.append(texts[i]).append(4 - texts[i].size(), ' ').append(texts[i]).append("|");
        }
    }
    EXPECT_EQ(Show(string_span(format).format(args)), expected);
}
