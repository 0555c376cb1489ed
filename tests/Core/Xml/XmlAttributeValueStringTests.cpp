#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Strings/String.h"
#include "Core/Xml/XmlAttributeValueString.h"
#include "Core/Xml/XmlAttributeValueString2.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using Test::TextOrNull;

TEST(XmlAttributeValueStringTest, KeepsOnlyWhitelistedCharacters)
{
    struct Case
    {
        char const* in;
        std::string out;
    };
    std::vector<Case> cases = {
        {"Disk \"A\" <1>", "Disk A 1"},
        {"a&b,c'd\te\nf\xc3\xa9g", "abcdefg"},
        {"-_.!@#$%^*()+=?/:; ", "-_.!@#$%^*()+=?/:; "},
        {"", ""},
        {nullptr, "<null>"},
    };
    for (Case const& c : cases)
    {
        XmlAttributeValueString value{String(c.in)};
        EXPECT_EQ(TextOrNull(value), c.out) << (c.in ? c.in : "<null>");
        EXPECT_EQ(TextOrNull(value.GetUnfiltered()), c.in ? std::string(c.in) : std::string("<null>"));
    }

    XmlAttributeValueString reused{String("first <value>")};
    reused.Copy(String("x"));
    EXPECT_EQ(TextOrNull(reused), "x");
    XmlAttributeValueString copy(reused);
    EXPECT_EQ(TextOrNull(copy), "x");
}

TEST(XmlAttributeValueString2Test, EscapesSpecialCharacters)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    std::vector<Case> cases = {
        {"a<b & \"c\"", "a&lt;b &amp; &quot;c&quot;"},
        {"it's > x", "it&apos;s &gt; x"},
        {"one\ntwo\r", "one&#xA;two&#xD;"},
        {"tab\there \xc3\xa9", "tab\there \xc3\xa9"},
        // Bytes XML cannot carry are dropped, so a device name cannot break the document.
        {"dev\x01name\x1f\x0b\x7f", "devname\x7f"},
        {"", ""},
    };
    for (Case const& c : cases)
    {
        XmlAttributeValueString2 value(c.in.c_str());
        EXPECT_EQ(TextOrNull(value), c.out) << c.in;
        EXPECT_EQ(std::string(value.GetXmlString()), c.out);
        EXPECT_EQ(std::string(value.GetRawString()), c.in);
    }
    XmlAttributeValueString2 fromNull(static_cast<char const*>(nullptr));
    EXPECT_FALSE(fromNull.IsNull());
    EXPECT_EQ(fromNull.GetLength(), 0);
    EXPECT_STREQ(fromNull.GetRawString(), "");
}

TEST(XmlAttributeValueString2Test, RefillingAndGrowth)
{
    XmlAttributeValueString2 value(String("a much longer text & more"));
    value.Copy("<s>");
    EXPECT_EQ(TextOrNull(value), "&lt;s&gt;");
    EXPECT_STREQ(value.GetRawString(), "<s>");

    // Every byte expands six-fold: the escaped buffer must grow well past its first size.
    std::string quotes(500, '"');
    value.Copy(quotes.c_str());
    std::string expected;
    for (int i = 0; i < 500; ++i)
        expected += "&quot;";
    EXPECT_EQ(TextOrNull(value), expected);

    XmlAttributeValueString2 copy(value);
    EXPECT_EQ(TextOrNull(copy), expected);
    copy.Copy(copy);
    EXPECT_EQ(TextOrNull(copy), expected);

    EXPECT_EQ(std::string(copy.GetRawString()), quotes);

    value.Cleanup();
    EXPECT_EQ(TextOrNull(value), "");
    EXPECT_STREQ(value.GetRawString(), "");
}

} // namespace
} // namespace Qorva
