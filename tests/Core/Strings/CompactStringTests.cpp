#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Strings/CompactString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"

namespace Qorva {
namespace {

std::string Bytes(IString const& text)
{
    return std::string(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

// Texts around the inside capacity, with a zero byte inside and none at all; each replaces
// whatever the string held before (inside, on the heap, or null), so every move between the
// forms is taken.
TEST(CompactStringTest, EveryLengthKeepsItsBytesAndAZeroAfterThem)
{
    std::vector<std::string> const texts = {
        "",
        "a",
        std::string(13, 'x'),
        std::string(14, 'y'),
        std::string(15, 'z'),
        std::string("nul\0inside", 10),
        std::string("a long one with a \0 zero in it", 30),
        std::string(70000, 'q'),
    };
    CompactString text;
    for (int round = 0; round < 2; ++round) {
        for (std::string const& expected : texts) {
            SCOPED_TRACE(expected.size());
            text.Copy(expected.data(), expected.size());
            ASSERT_NE(text.GetPtr(), nullptr);
            EXPECT_EQ(text.GetLength(), static_cast<int>(expected.size()));
            EXPECT_EQ(Bytes(text), expected);
            EXPECT_EQ(text.GetPtr()[expected.size()], '\0');
        }
    }
}

TEST(CompactStringTest, NullAndEmptyStayApart)
{
    CompactString text;
    EXPECT_TRUE(text.IsNull());
    EXPECT_EQ(text.GetLength(), 0);
    text = StaticString("");
    EXPECT_FALSE(text.IsNull());
    EXPECT_TRUE(text.empty());
    text = String();
    EXPECT_TRUE(text.IsNull());
    text = "a text longer than fourteen bytes";
    text.clear();
    EXPECT_TRUE(text.IsNull());
    text.Copy(static_cast<char const*>(nullptr));
    EXPECT_TRUE(text.IsNull());
}

// A string given a piece of its own text (a name shortened in place) keeps the right bytes.
TEST(CompactStringTest, CopyingFromItsOwnTextIsSafe)
{
    CompactString text;
    for (std::string const& whole : {std::string("short one"), std::string("a text well past the inside room")}) {
        SCOPED_TRACE(whole);
        text = whole.c_str();
        text.Copy(text);
        EXPECT_EQ(Bytes(text), whole);
        text.Copy(text.GetPtr() + 2, 5);
        EXPECT_EQ(Bytes(text), whole.substr(2, 5));
        text = whole.c_str();
        text.Copy(text.GetPtr() + 1, whole.size() - 1);
        EXPECT_EQ(Bytes(text), whole.substr(1));
    }
}

} // namespace
} // namespace Qorva
