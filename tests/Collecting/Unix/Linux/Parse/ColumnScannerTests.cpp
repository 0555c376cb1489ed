/*
 * Checks the reading of blank-separated columns from text, both through a scanner that moves along
 * a line and through free functions that read one leading number. Successful reads skip blanks,
 * take the longest fitting prefix and leave the rest for the next read. A refused read consumes
 * nothing and leaves the output as it was, so a caller can try another kind of column at the same
 * place.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Collecting/Unix/Linux/Parse/ColumnScanner.h"

namespace Qorva {
namespace {

TEST(ColumnScanner, UnsignedColumnsReadLikeScanfWithoutWrapping)
{
    struct Case
    {
        const char* text;
        bool read;
        uint64_t value;
        const char* rest;
    } const cases[] = {
        {"  \t42 rest", true, 42, " rest"},
        {"1000Mb/s", true, 1000, "Mb/s"},
        {"+7", true, 7, ""},
        {"18446744073709551615", true, UINT64_MAX, ""},
        // One past the largest: refused instead of wrapping to a small number.
        {"18446744073709551616", false, 0, "18446744073709551616"},
        {"-1", false, 0, "-1"},
        {"Unknown!", false, 0, "Unknown!"},
        {"", false, 0, ""},
        {"   ", false, 0, "   "},
    };
    for (auto const& c : cases) {
        ColumnScanner scanner{string_span(c.text)};
        uint64_t value = 0;
        EXPECT_EQ(scanner.ReadU64(value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        // After a refusal the rest is the whole text, leading blanks included: "   " stays "   ".
        // After "1000Mb/s" it is "Mb/s".
        EXPECT_EQ(scanner.Rest().std_str(), c.rest) << c.text;
    }
}

TEST(ColumnScanner, NarrowAndSignedNumbersKeepToTheirRange)
{
    uint32_t narrow = 9;
    EXPECT_TRUE(LeadingU32("4294967295", narrow));
    EXPECT_EQ(narrow, 4294967295u);
    EXPECT_FALSE(LeadingU32("4294967296", narrow));
    // The refused 4294967296 neither wrapped to 0 nor touched the value of the read before.
    EXPECT_EQ(narrow, 4294967295u);

    int32_t small = 0;
    EXPECT_TRUE(LeadingI32(" -2147483648", small));
    EXPECT_EQ(small, INT32_MIN);
    EXPECT_FALSE(LeadingI32("2147483648", small));

    int64_t wide = 0;
    EXPECT_TRUE(LeadingI64("-9223372036854775808", wide));
    EXPECT_EQ(wide, INT64_MIN);
    EXPECT_FALSE(LeadingI64("9223372036854775808", wide));
}

// Text after the number is ignored, as in "2.80GHz". 1e999 is well formed but too large for a
// double, so it is refused like "inf".
TEST(ColumnScanner, DecimalsReadWithAPointOnly)
{
    struct Case
    {
        const char* text;
        bool read;
        double value;
    } const cases[] = {
        {" 2394.000", true, 2394.0},
        {"2.80GHz", true, 2.8},
        {".5", true, 0.5},
        {"+1.5", true, 1.5},
        {"-3", true, -3.0},
        // A decimal comma ends the number, as it does for strtod in the C locale.
        {"1,5", true, 1.0},
        {"nan", false, 0.0},
        {"inf", false, 0.0},
        {"1e999", false, 0.0},
        {"+-1", false, 0.0},
        {"x1", false, 0.0},
    };
    for (auto const& c : cases) {
        double value = 0.0;
        EXPECT_EQ(LeadingDouble(c.text, value), c.read) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
}

TEST(ColumnScanner, WordsAreWholeAndBoundedAndSkippedNumbersHaveAnyLength)
{
    ColumnScanner scanner("  /dev/sda1\text4 123456789012345678901234567890 -1 x");
    string_span word;
    ASSERT_TRUE(scanner.ReadWord(word));
    EXPECT_EQ(word.std_str(), "/dev/sda1");
    // Longer than allowed: refused, nothing consumed.
    EXPECT_FALSE(scanner.ReadWord(word, 3));
    ASSERT_TRUE(scanner.ReadWord(word, 4));
    EXPECT_EQ(word.std_str(), "ext4");
    // The first skip takes the 30 digits, far too long for ReadU64, and the second takes -1. The
    // third fails at "x", which SkipWord then consumes as the last word.
    EXPECT_TRUE(scanner.SkipNumber());
    EXPECT_TRUE(scanner.SkipNumber());
    EXPECT_FALSE(scanner.SkipNumber());
    EXPECT_TRUE(scanner.SkipWord());
    EXPECT_TRUE(scanner.AtEnd());
    EXPECT_FALSE(scanner.SkipWord());

    ColumnScanner empty{string_span()};
    uint64_t value = 0;
    EXPECT_FALSE(empty.ReadU64(value));
    EXPECT_FALSE(empty.ReadWord(word));
}

} // namespace
} // namespace Qorva
