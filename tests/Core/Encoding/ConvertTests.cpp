/*
 * Pins down how Convert turns text into integers, booleans and doubles, including null, empty and
 * partly numeric input. Parsing stops at the first character that doesn't fit, and text with no
 * leading number gives zero.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "Core/Encoding/Convert.h"
#include "Core/Strings/String.h"

namespace Qorva {
namespace {

TEST(ConvertTest, IntegersReadLikeScanf)
{
    struct Case
    {
        char const* text;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
    };
    // The signed 64-bit reader detects the base from the prefix, so "0x1F" is 31 and "010" is
    // octal 8. The others read decimal, stopping at the 'x' or giving 10. For unsigned types "-7"
    // wraps: 2^32 - 7 = 4294967289.
    std::vector<Case> cases = {
        {nullptr, 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        {"abc", 0, 0, 0, 0},
        {" 42x", 42, 42, 42, 42},
        {"-7", -7, 4294967289u, -7, 18446744073709551609ull},
        {"0x1F", 0, 0, 31, 0},
        {"010", 10, 10, 8, 10},
    };
    for (Case const& c : cases) {
        String text(c.text);
        // A std::string can't be built from a null pointer, so that case gets a printable label.
        std::string label = c.text ? c.text : "<null>";
        EXPECT_EQ(Convert::GetInt32(text), c.i32) << label;
        EXPECT_EQ(Convert::GetUInt32(text), c.u32) << label;
        EXPECT_EQ(Convert::GetInt64(text), c.i64) << label;
        EXPECT_EQ(Convert::GetUInt64(text), c.u64) << label;
    }
}

TEST(ConvertTest, BoolNeedsMoreThanOneByteStartingWithT)
{
    struct Case
    {
        char const* text;
        bool value;
    };
    for (Case const& c : std::vector<Case>{{"T", false},
                                           {"t", false},
                                           {"Tr", true},
                                           {"true", true},
                                           {"TRUE", true},
                                           {"tx", true},
                                           {"1", false},
                                           {"false", false},
                                           {"", false},
                                           {nullptr, false}})
        EXPECT_EQ(Convert::GetBool(String(c.text)), c.value) << (c.text ? c.text : "<null>");
}

TEST(ConvertTest, DoubleReadsAPointWhateverTheLocale)
{
    // A decimal-comma locale (scripts/install-deps generates it).
    char const* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string behind the returned pointer.
    std::string saved = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is missing";

    EXPECT_DOUBLE_EQ(Convert::GetDouble(String("1.5")), 1.5);
    // The comma ends the number even though this locale uses it as the decimal sign.
    EXPECT_DOUBLE_EQ(Convert::GetDouble(String("1,5")), 1.0);
    EXPECT_DOUBLE_EQ(Convert::GetDouble(String("")), 0.0);
    EXPECT_DOUBLE_EQ(Convert::GetDouble(String("x")), 0.0);
    EXPECT_DOUBLE_EQ(Convert::GetDouble(String(" -2.25e2")), -225.0);

    // The locale belongs to the whole process, so it is put back for later tests.
    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace
} // namespace Qorva
