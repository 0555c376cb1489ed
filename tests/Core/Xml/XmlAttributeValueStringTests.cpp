#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Core/Strings/String.h"
#include "Core/Xml/XmlAttributeValueString.h"
#include "Core/Xml/XmlAttributeValueString2.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using Test::TextOrNull;

// Every byte off the list - the XML specials, the backslash, control bytes, bytes that are not
// UTF-8 and non-ASCII characters, what a host's user may put in a process's, an interface's or
// a volume's name - is written as \xNN: never dropped, so that two names never become one.
TEST(XmlAttributeValueStringTest, WritesEveryByteOffTheListAsHex)
{
    struct Case
    {
        char const* in;
        std::string out;
    };
    std::vector<Case> cases = {
        {"Disk \"A\" <1>", "Disk \\x22A\\x22 \\x3C1\\x3E"},
        {"a&b,c'd\te\nf\xc3\xa9g~", "a\\x26b\\x2Cc\\x27d\\x09e\\x0Af\\xC3\\xA9g\\x7E"},
        // A name in another script is never emptied either.
        {"\xe8\xbf\x9b\xe7\xa8\x8b", "\\xE8\\xBF\\x9B\\xE7\\xA8\\x8B"},
        {"-_.!@#$%^*()+=?/:; ", "-_.!@#$%^*()+=?/:; "},
        {"", ""},
        {nullptr, "<null>"},
        {"\xff\xfe\x80\xc3", "\\xFF\\xFE\\x80\\xC3"},
        {"eth\x17id>W;#", "eth\\x17id\\x3EW;#"},
        {"h\x1b]0;pwned\x07-\x1b[2J-", "h\\x1B\\x5D0;pwned\\x07-\\x1B\\x5B2J-"},
        {"del\x7f c1\xc2\x9b", "del\\x7F c1\\xC2\\x9B"},
        {"C:\\dir", "C:\\x5Cdir"},
        // Pairs that were once stored alike: an escape typed out and the byte it names, a
        // name with the XML specials and the same without them, a control byte and none.
        {"\\xFF", "\\x5CxFF"},
        {"\xff", "\\xFF"},
        {"a\\x01b", "a\\x5Cx01b"},
        {"a\x01" "b", "a\\x01b"},
        {"</qorvadata>", "\\x3C/qorvadata\\x3E"},
        {"/qorvadata", "/qorvadata"},
        {"ethidW;#", "ethidW;#"},
    };
    std::set<std::string> stored;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.in ? c.in : "<null>");
        XmlAttributeValueString value{String(c.in)};
        EXPECT_EQ(TextOrNull(value), c.out);
        EXPECT_TRUE(stored.insert(c.out).second) << "stored as another name was";
        EXPECT_EQ(TextOrNull(value.GetUnfiltered()), c.in ? std::string(c.in) : std::string("<null>"));
        // A stored name handed on - copied, assigned, given as text, or made into a new one with
        // list bytes around it - is escaped once, not again.
        XmlAttributeValueString copied{value};
        EXPECT_EQ(TextOrNull(copied), c.out);
        XmlAttributeValueString assigned;
        assigned = value;
        EXPECT_EQ(TextOrNull(assigned), c.out);
        XmlAttributeValueString handed;
        handed.Copy(static_cast<IString const&>(value));
        EXPECT_EQ(TextOrNull(handed), c.out);
        handed.Copy(handed);
        EXPECT_EQ(TextOrNull(handed), c.out);
        XmlAttributeValueString joined;
        joined.CopyStored(String(value));
        EXPECT_EQ(TextOrNull(joined), c.out);
        joined.CopyStored(joined);
        EXPECT_EQ(TextOrNull(joined), c.out);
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
