// Pseudonyms: known digests, the alphabet, the format, and what an empty name does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/AnonName.h"

namespace Qorva {
namespace {

using Qorva::Test::Text;

TEST(AnonNameTest, KnownNamesGiveTheirSixteenCharactersInTheFormat)
{
    // Each case is one format, one text and the full pseudonym expected for the pair.
    struct Case
    {
        char const* format;
        std::string text;
        std::string expected;
    };
    // The three "abc" rows share the same sixteen characters, so the digest depends on the text
    // alone and the format only wraps it.
    std::vector<Case> const cases = {
        {"{0,s}", "abc", "LPXQDB7Z554MY99A"},
        {"NIC {0,s}", "abc", "NIC LPXQDB7Z554MY99A"},
        {"Server {0,s}", "abc", "Server LPXQDB7Z554MY99A"},
        {"Server {0,s}", "db01 prod", "Server BT91RB1LJOR79K7U"},
        {"Cluster {0,s}", "  cluster-a  ", "Cluster TEFZ3KLZV8K938SE"},
        // Every byte counts: blanks, markup characters, bytes above 127.
        {"{0,s}", " x\"<&y ", "2S6EDTA0EQE6P3U1"},
        {"{0,s}", "caf\xc3\xa9 \xff", "8BSE06VA4GLDBHCC"},
    };
    for (Case const& c : cases)
    {
        AnonName name;
        String const text(c.text);
        EXPECT_EQ(Text(name.Set(c.format, text)), c.expected) << c.text;
        EXPECT_EQ(Text(name.GetAnonymized()), c.expected);
        // The plain text comes back byte for byte, with the blanks around "  cluster-a  " still
        // there.
        EXPECT_EQ(Text(name.GetPlain()), c.text);
    }
}

TEST(AnonNameTest, PseudonymsUseCapitalsAndDigitsWithoutW)
{
    // Names whose digests hit every residue 0..34 many times over.
    for (int i = 0; i < 2000; ++i)
    {
        AnonName name;
        std::string const pseudonym = Text(name.Set("{0,s}", String("host-" + std::to_string(i))));
        ASSERT_EQ(pseudonym.size(), 16u);
        for (char c : pseudonym)
        {
            // Twenty-five letters and ten digits make 35 characters, one for each residue 0..34.
            ASSERT_TRUE((c >= 'A' && c <= 'Z' && c != 'W') || (c >= '0' && c <= '9')) << pseudonym;
        }
    }
}

TEST(AnonNameTest, EmptyTextGivesEmptyPseudonymAndKeepsThePlainText)
{
    String const null;
    // The casts give both strings the common base type, which the braced list needs to hold them
    // together.
    for (IString const* empty : {static_cast<IString const*>(&StaticString::EmptyString), static_cast<IString const*>(&null)})
    {
        AnonName name;
        // A real name goes in first to show what an empty one replaces: the pseudonym is emptied,
        // while the plain text stays "db01".
        name.Set("Server {0,s}", StaticString("db01"));
        EXPECT_EQ(Text(name.Set("Server {0,s}", *empty)), "");
        EXPECT_FALSE(name.GetAnonymized().IsNull());
        EXPECT_EQ(Text(name.GetPlain()), "db01");
    }
}

TEST(AnonNameTest, SecondTextReplacesBothTexts)
{
    AnonName name;
    name.Set("Disk {0,s}", StaticString("sda"));
    name.Set("Disk {0,s}", StaticString("abc"));
    // The digest must equal that of a fresh "abc", so nothing of "sda" may remain in it.
    EXPECT_EQ(Text(name.GetPlain()), "abc");
    EXPECT_EQ(Text(name.GetAnonymized()), "Disk LPXQDB7Z554MY99A");
}

TEST(AnonNameTest, PickLeavesTheTextAloneOutsideAnonymousMode)
{
    AnonName name;
    StaticString const text("abc");
    // Addresses are compared here: outside anonymous mode Pick hands back the caller's own string,
    // so the result is valid only as long as that string.
    EXPECT_EQ(&name.Pick(false, "NIC {0,s}", text), static_cast<IString const*>(&text));
    EXPECT_EQ(Text(name.Pick(true, "NIC {0,s}", text)), "NIC LPXQDB7Z554MY99A");
}

} // namespace
} // namespace Qorva
