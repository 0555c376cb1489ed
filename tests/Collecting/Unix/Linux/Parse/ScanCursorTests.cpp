/*
 * Tests a cursor that reads numbers from the front of a text and reports whether it found one. The
 * reading methods skip leading blanks, stop at the first character that can't belong to the
 * number, and store the result through a reference. Out-of-range input is refused, not wrapped or
 * clipped. A cursor keeps its place between calls, so successive calls walk along the line.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {
namespace {

TEST(ScanCursor, UnsignedColumnsReadWithoutWrapping)
{
    struct Case
    {
        const char* text;
        bool read;
        uint64_t value;
    } const cases[] = {
        {"  \t42 rest", true, 42},
        {"1000Mb/s", true, 1000},
        {"18446744073709551615", true, UINT64_MAX},
        // One past the largest: refused instead of wrapping to a small number.
        {"18446744073709551616", false, 0},
        {"-1", false, 0},
        {"Unknown!", false, 0},
        {"", false, 0},
    };
    for (auto const& c : cases) {
        // Refused rows expect this starting 0, so a failed read may not leave a partial number
        // behind.
        uint64_t value = 0;
        EXPECT_EQ(ScanCursor(c.text).Unsigned64(value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(ScanCursor, HexadecimalThirtyTwoBits)
{
    struct Case
    {
        const char* text;
        bool read;
        // A prefix without digits, "0X", still reads as 0, since its leading zero is a number by
        // itself. "100000000" is 2^32, one past the largest value.
        uint32_t value;
    } const cases[] = {
        {"a", true, 10},         {" 1F\"", true, 31},    {"0x10", true, 16},      {"0X", true, 0},
        {"ffffffff", true, UINT32_MAX}, {"100000000", false, 0}, {"-1", false, 0}, {"g", false, 0},
        {"", false, 0},
    };
    for (auto const& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(ScanCursor(c.text).Hexadecimal32(value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(ScanCursor, SignedSixtyFourBitRange)
{
    struct Case
    {
        const char* text;
        bool read;
        // The range is lopsided: 9223372036854775808 fits only with a minus sign.
        int64_t value;
    } const cases[] = {
        {"-9223372036854775808", true, INT64_MIN},
        {"+9223372036854775807", true, INT64_MAX},
        {" 3 ", true, 3},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"-", false, 0},
        {"x", false, 0},
    };
    for (auto const& c : cases) {
        int64_t value = 0;
        EXPECT_EQ(ScanCursor(c.text).Signed64(value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(ScanCursor, FiniteDecimalsWithAPointOnly)
{
    struct Case
    {
        const char* text;
        bool read;
        // Only finite results count: "nan" and "inf" are refused by name, and "1e999" because it
        // is too large for a double.
        double value;
    } const cases[] = {
        {" 2394.000", true, 2394.0},
        {"2.80GHz", true, 2.8},
        {".5", true, 0.5},
        {"-3", true, -3.0},
        // A decimal comma ends the number, as it does for strtod in the C locale.
        {"1,5", true, 1.0},
        {"nan", false, 0.0},
        {"inf", false, 0.0},
        {"-inf", false, 0.0},
        {"1e999", false, 0.0},
        {"x1", false, 0.0},
    };
    for (auto const& c : cases) {
        double value = 0.0;
        EXPECT_EQ(ScanCursor(c.text).FiniteDouble(value), c.read) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
}

TEST(ScanCursor, SkippedIntegersHaveAnyLength)
{
    // The 30-digit number fits no 64-bit type, so skipping can't depend on converting it. The
    // fourth call finds only "x" and fails.
    ScanCursor cursor("  123456789012345678901234567890 -1 +2 x");
    EXPECT_TRUE(cursor.SkipInteger());
    EXPECT_TRUE(cursor.SkipInteger());
    EXPECT_TRUE(cursor.SkipInteger());
    EXPECT_FALSE(cursor.SkipInteger());
    EXPECT_FALSE(ScanCursor("").SkipInteger());
    // A sign needs at least one digit after it.
    EXPECT_FALSE(ScanCursor("-").SkipInteger());
}

} // namespace
} // namespace Qorva
