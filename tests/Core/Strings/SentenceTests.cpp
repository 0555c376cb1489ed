/*
 * Checks how Sentence cuts a text into words, by blanks, by a given separator or by a leading mode
 * number, and how a start and end index narrow the scan. Words copies the pieces out so whole
 * lists can be compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Strings/Sentence.h"
#include "Core/Strings/String.h"

namespace Qorva {
namespace {

std::vector<std::string> Words(Sentence const& sentence)
{
    std::vector<std::string> words;
    for (String* word : sentence._words)
        words.emplace_back(word->GetPtr(), static_cast<size_t>(word->GetLength()));
    return words;
}

using W = std::vector<std::string>;

TEST(SentenceTest, SplitsWithoutEmptyWords)
{
    EXPECT_EQ(Words(Sentence(String("  a  b "))), (W{"a", "b"}));
    EXPECT_EQ(Words(Sentence(String("a\tb\x0b" "c\fd\re\nf"))), (W{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(Words(Sentence(String("a,,b,"), ',')), (W{"a", "b"}));
    EXPECT_EQ(Words(Sentence(String(",a b,"), ',')), (W{"a b"}));
    // Mode 1 cuts at line breaks and keeps blanks, 0 does not cut, and 2 cuts at blanks.
    EXPECT_EQ(Words(Sentence(1, String("line one\r\nline two\r\n"))), (W{"line one", "line two"}));
    EXPECT_EQ(Words(Sentence(0, String("stays one word"))), (W{"stays one word"}));
    EXPECT_EQ(Words(Sentence(2, String("x  y"))), (W{"x", "y"}));
    EXPECT_EQ(Words(Sentence(String(""))), W{});
    EXPECT_EQ(Words(Sentence(String("   "))), W{});
    EXPECT_EQ(Words(Sentence(String(static_cast<char const*>(nullptr)))), W{});
}

TEST(SentenceTest, RangeLimitsTheScan)
{
    String text("a:b:c:d");
    // The last argument is an end index, not a length: 2 to 5 covers "b:c". An end of 0 means the
    // end of the text.
    EXPECT_EQ(Words(Sentence(text, ':', 2, 5)), (W{"b", "c"}));
    EXPECT_EQ(Words(Sentence(text, ':', 2, 0)), (W{"b", "c", "d"}));
    EXPECT_EQ(Words(Sentence(text, ':', 0, 100)), (W{"a", "b", "c", "d"}));
}

} // namespace
} // namespace Qorva
