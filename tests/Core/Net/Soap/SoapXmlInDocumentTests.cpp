/*
 * Feeds small XML texts to soapXmlInDocument and checks what it builds or how it fails. ParseText
 * hands the text over as one string, ParseChain cuts it into a chain of buffers, and both end in
 * Outcome, which turns the tree into one line through Render or returns the exception's text after
 * a "!". ParseEverywhere joins the two, so a table row covers the string input and the cut inputs
 * at once. The later tests call Parse themselves, because they look at the error's index and
 * reason, the unread bytes, the raw source, the namespaces or the path queries. A document is
 * built anew for each parse, since a second Parse finds no input left.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/SocketBuffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Net/Soap/SoapXmlInElement.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using Element = soapXmlInDocument::xmlElement;
using Attribute = soapXmlInDocument::xmlAttribute;

// Compared character for character, including the two blanks after the colon. Input that stops too
// early gives this text, which carries no index.
const std::string EndOfFile = "Xml Parsing exception:  Unexpected end of file.";

using Qorva::Test::TextOrNull;

// The namespace is printed only where it differs from the element's, and the comparison is by
// pointer, not by uri. In <a xmlns:p="U" p:x="1" y="2" q:z="3"/> the element has the empty
// namespace, so x shows {U}, y shows nothing, and z, whose prefix is undeclared and whose
// namespace is null, shows {?}.
void RenderAttribute(Element* element, Attribute* attribute, std::string& out)
{
    out += TextOrNull(attribute->_name);
    if (attribute->_namespace == nullptr)
        out += "{?}";
    else if (attribute->_namespace != element->_namespace)
        out += "{" + TextOrNull(attribute->_namespace->uri) + "}";
    // A null value prints as =null and an empty one as ="", so the expected strings can tell them
    // apart.
    out += attribute->_value.IsNull() ? std::string("=null") : "=\"" + TextOrNull(attribute->_value) + "\"";
}

// name{namespace}[attributes]="value"(children): a compact picture of what the reader built.
std::string Render(Element* element)
{
    std::string out = TextOrNull(element->_name);
    // A null namespace and one with an empty uri are different results: the first prints {NO
    // NAMESPACE}, the second prints nothing. A bare "a" in a table therefore also states that the
    // element did get a namespace object.
    if (element->_namespace == nullptr)
        out += "{NO NAMESPACE}";
    else if (!element->_namespace->uri.empty())
        out += "{" + TextOrNull(element->_namespace->uri) + "}";
    if (element->_attributes.Count() > 0) {
        std::string attributes;
        for (int i = 0; i < element->_attributes.Count(); ++i) {
            Attribute* first = element->_attributes[i];
            if (!attributes.empty())
                attributes += ",";
            RenderAttribute(element, first, attributes);
            // _attributes holds the first attribute of a local name, and later ones with that name
            // hang in its _sameName. Without this loop, the x="2" that follows p:x="1" would be
            // missing from the picture. The output is grouped by local name, which need not be
            // source order.
            for (Attribute* same : first->_sameName) {
                attributes += ",";
                RenderAttribute(element, same, attributes);
            }
        }
        out += "[" + attributes + "]";
    }
    // Null and empty differ here too: <a> </a> leaves the value null and renders as a, while an
    // empty CDATA section renders as a="".
    if (!element->_value.IsNull())
        out += "=\"" + TextOrNull(element->_value) + "\"";
    if (element->_children.Count() > 0) {
        out += "(";
        for (int i = 0; i < element->_children.Count(); ++i) {
            if (i > 0)
                out += ",";
            out += Render(element->_children[i]);
        }
        out += ")";
    }
    return out;
}

// The FixedString is passed on inside the transfer wrapper, and nothing here deletes it.
NeverNullTransfer<FixedString> ExactText(std::string const& xml)
{
    return NeverNullTransfer<FixedString>(new FixedString(xml));
}

// The tree, or "!" and the exception's text.
std::string Outcome(soapXmlInDocument& document)
{
    // Only the reader's own exception type becomes text. Anything else leaves Outcome and fails
    // the running test.
    try {
        document.Parse();
    } catch (soapXmlInDocument::soapXmlInException const& error) {
        return "!" + TextOrNull(error._text);
    }
    if (document._root == nullptr)
        return "<no root>";
    return Render(document._root);
}

// Builds a fresh document per call, as the reader does not start over on a second Parse.
std::string ParseText(std::string const& xml)
{
    soapXmlInDocument document(ExactText(xml));
    return Outcome(document);
}

// Each piece goes into a Buffer larger than the piece, its tail filled with markup, so a
// reader that strays past a window's end would see it.
void AppendPiece(SocketBufferChain& chain, std::string const& piece)
{
    const std::string tail = "<z>&junk;</z>";
    // For the piece <a/> the buffer gets 4 + 13 = 17 bytes, while the window below is told of 4.
    // The tail holds a start tag and an unknown entity, so reading into it would change the tree
    // or raise an error.
    auto* buffer = new Buffer(static_cast<int>(piece.size() + tail.size()));
    std::memcpy(buffer->GetData(), piece.data(), piece.size());
    std::memcpy(buffer->GetData() + piece.size(), tail.data(), tail.size());
    auto* window = new SocketBuffer(NeverNullTransfer<Buffer>(buffer), static_cast<int>(piece.size()), 0);
    chain.AppendBuffer(NeverNullTransfer<SocketBuffer>(window));
}

// The cuts are byte offsets into xml and must ascend, since start moves to each cut in turn and a
// smaller one would send bytes twice. With <a/> and the cuts 1 and 3, the chain holds <, a/ and >.
std::string ParseChain(std::string const& xml, std::vector<size_t> const& cuts)
{
    SocketBufferChain chain;
    size_t start = 0;
    for (size_t cut : cuts) {
        // A cut at 0 or a repeated cut adds no piece, so the chain never receives an empty window.
        // The truncation test relies on this when length / 2 is 0.
        if (cut > start)
            AppendPiece(chain, xml.substr(start, cut - start));
        start = cut;
    }
    if (start < xml.size())
        AppendPiece(chain, xml.substr(start));
    // The chain is declared before the document and so outlives it. The flag makes the reader keep
    // the consumed bytes, which GetRawXml needs.
    soapXmlInDocument document(chain, true);
    return Outcome(document);
}

// The text outcome, after checking that every way of cutting the input into a chain (once at
// each byte, and into single bytes) gives the same one.
std::string ParseEverywhere(std::string const& xml)
{
    std::string expected = ParseText(xml);
    // A text of n bytes gives n - 1 chains of two buffers here. For an empty or one-byte text the
    // loop does not run, and the call after it still tries the chain form.
    for (size_t cut = 1; cut < xml.size(); ++cut)
        EXPECT_EQ(ParseChain(xml, {cut}), expected) << "chain cut at byte " << cut << " of " << xml;
    // The cuts 1 to n - 1 put each byte into a buffer of its own, so names, entities and the CDATA
    // markers are split at every possible place.
    std::vector<size_t> everyByte;
    for (size_t cut = 1; cut < xml.size(); ++cut)
        everyByte.push_back(cut);
    EXPECT_EQ(ParseChain(xml, everyByte), expected) << "one byte per buffer: " << xml;
    return expected;
}

// A row of input and expected picture in Render's notation, used for the trees and for the
// character references.
struct TreeCase
{
    const char* behaviour;
    std::string xml;
    std::string tree;
};

// Fixes the reader's exact behaviour, including where it is more lenient or stricter than general
// XML, so a change in the parser shows up as a changed picture.
TEST(SoapXmlInDocument, BuildsTheElementTree)
{
    // Two rules need a trace. For <a>&abcde<b/></a>, the reader gives up on the reference after &
    // and five letters and takes the next character, here <, as text, so b/> follows as text and
    // no child appears. For <a>x<b/>y</a>, the run y replaces x, but in <a>x<b/> </a> the last run
    // is only blanks and x stays.
    const TreeCase cases[] = {
        {"declaration skipped, attribute, entity, empty element",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x='1'><b>t &amp; u</b><c/></a>", "a[x=\"1\"](b=\"t & u\",c)"},
        {"leading blanks dropped, trailing kept", "<a>  hello  </a>", "a=\"hello  \""},
        {"line breaks count as blanks", "<a>\n  x &lt; y \n</a>", "a=\"x < y \n\""},
        {"last text run of mixed content wins", "<a>x<b/>y</a>", "a=\"y\"(b)"},
        {"text before a child is kept when nothing follows it", "<a>x<b/> </a>", "a=\"x\"(b)"},
        {"whitespace-only content leaves no value", "<a> \t\r\n </a>", "a"},
        {"CDATA is taken unchanged", "<a><![CDATA[1 < 2 &amp;]]></a>", "a=\"1 < 2 &amp;\""},
        {"CDATA ends only at two brackets and '>'", "<a><![CDATA[x]y]]z]]]>]]></a>", "a=\"x]y]]z]]]>\""},
        {"empty CDATA gives an empty value", "<a><![CDATA[]]></a>", "a=\"\""},
        {"comment ends at its first '>'", "<a><!-- a > b --></a>", "a=\"b -->\""},
        {"doctype and comment before the root", "<!DOCTYPE a><!-- c --><a/>", "a"},
        {"processing instruction inside an element", "<a><?pi x=\"1\"?></a>", "a"},
        {"the five entities in attribute values", "<a x=\"&lt;&gt;&quot;&apos;&amp;\" y='say \"hi\"'/>",
         "a[x=\"<>\"'&\",y=\"say \"hi\"\"]"},
        {"reference longer than any entity stays text", "<a>&abcdefg</a>", "a=\"&abcdefg\""},
        {"six characters without ';' end a reference", "<a x='&bogus;'>&bogus;</a>", "a[x=\"&bogus;\"]=\"&bogus;\""},
        {"a long reference swallows the next character whatever it is", "<a>&abcde<b/></a>", "a=\"&abcde<b/>\""},
        {"names with digits and '-'", "<a-1 b2=\"x\"><3/></a-1>", "a-1[b2=\"x\"](3)"},
        {"blank before the empty-element end", "<a />", "a"},
        {"no blank needed between attributes", "<a b=\"1\"c=\"2\"/>", "a[b=\"1\",c=\"2\"]"},
        {"text after the root is never read", "<a/>trailing <b", "a"},
        {"end tag prefix is not compared", "<p:a xmlns:p=\"U\"></q:a>", "a{U}"},
        {"prefixed declaration gives the child its namespace", "<p:a xmlns:p=\"U\"><b/></p:a>", "a{U}(b{U})"},
        {"default declaration keeps an empty xmlns attribute", "<a xmlns=\"U\"/>", "a{U}[xmlns=\"\"]"},
        {"inner default applies to its subtree only", "<a xmlns=\"U\"><b xmlns=\"V\"><c/></b><d/></a>",
         "a{U}[xmlns=\"\"](b{V}[xmlns=\"\"](c{V}),d{U})"},
        {"undeclared element prefix inherits the parent's namespace", "<a xmlns=\"U\"><q:b/></a>",
         "a{U}[xmlns=\"\"](b{U})"},
        {"attribute namespaces: declared prefix, none, undeclared prefix",
         "<a xmlns:p=\"U\" p:x=\"1\" y=\"2\" q:z=\"3\"/>", "a[x{U}=\"1\",y=\"2\",z{?}=\"3\"]"},
        {"a declaration later on the same tag still counts", "<a p:x=\"1\" xmlns:p=\"U\"/>", "a[x{U}=\"1\"]"},
        {"same local name twice: the second follows the first", "<a xmlns:p=\"U\" p:x=\"1\" x=\"2\"/>",
         "a[x{U}=\"1\",x=\"2\"]"},
        {"a byte above 127 in text and attributes", "<a x=\"\xC3\xA9\">\xC3\xA9</a>", "a[x=\"\xC3\xA9\"]=\"\xC3\xA9\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseEverywhere(c.xml), c.tree) << c.behaviour;
}

// Here text is the whole result of Outcome, so it begins with the "!" that marks an exception.
struct ErrorCase
{
    const char* behaviour;
    std::string xml;
    std::string text;
};

// Indexes count bytes from 0 and name the byte at which the reader gave up: in <my_tag/> the
// underscore is at 3.
std::string AtIndex(int index)
{
    return "!Xml Parsing Exception at index " + std::to_string(index);
}

// Two kinds of failure are kept apart: input that merely ends gives EndOfFile, and a character
// that cannot stand where it is gives its index. One row has neither, because its end tag meets no
// parent at all.
TEST(SoapXmlInDocument, RejectsEverySyntaxErrorWithItsText)
{
    // The index is where the mistake becomes certain, which may be after its start. An unknown
    // entity is reported at its semicolon, 7 in <a>&bog;</a>, and a wrong end tag at its closing
    // bracket, 6 in <a></b>. In <a x = "1"/> the blank at 4 passes and the one after the equals
    // sign, at 6, does not.
    const ErrorCase cases[] = {
        {"empty input", "", "!" + EndOfFile},
        {"only blanks", "  \n", "!" + EndOfFile},
        {"root never closed", "<a>", "!" + EndOfFile},
        {"child closed, root not", "<a><b></b>", "!" + EndOfFile},
        {"inside an attribute value", "<a x=\"1", "!" + EndOfFile},
        {"inside an entity", "<a>&am", "!" + EndOfFile},
        {"inside a comment", "<!-- x", "!" + EndOfFile},
        {"inside CDATA", "<a><![CDATA[x]]", "!" + EndOfFile},
        {"attribute without value runs to the end", "<a x/>", "!" + EndOfFile},
        {"byte-order mark", "\xEF\xBB\xBF<a/>", AtIndex(0)},
        {"text before the root", "x<a/>", AtIndex(0)},
        {"blank after '<'", "< a/>", AtIndex(1)},
        {"empty tag", "<>", AtIndex(1)},
        {"underscore in a name", "<my_tag/>", AtIndex(3)},
        {"dot in a name", "<a.b/>", AtIndex(2)},
        {"prefix without name", "<a:/>", AtIndex(4)},
        {"blanks around '='", "<a x = \"1\"/>", AtIndex(6)},
        {"unquoted attribute value", "<a x=1/>", AtIndex(5)},
        {"attribute starting with ':'", "<a :x=\"1\"/>", AtIndex(3)},
        {"two prefixes on an attribute", "<a x:y:z=\"1\"/>", AtIndex(6)},
        {"empty attribute name after its prefix", "<a x:=\"1\"/>", AtIndex(5)},
        {"'?' ending a start tag", "<a ?>", AtIndex(3)},
        {"'/' ending a declaration", "<?xml version=\"1.0\"/>", AtIndex(19)},
        {"'/' not followed by '>'", "<a /x>", AtIndex(4)},
        {"second '?' opening a tag", "<??xml?>", AtIndex(2)},
        {"unknown entity", "<a>&bog;</a>", AtIndex(7)},
        {"entity names are case-sensitive", "<a>&AMP;</a>", AtIndex(7)},
        {"entity in an attribute", "<a x='&nbsp;'/>", AtIndex(11)},
        {"end tag of another name", "<a></b>", AtIndex(6)},
        {"crossed end tags", "<a><b></a></b>", AtIndex(9)},
        {"end tag before any start tag", "</a>", AtIndex(3)},
        {"misspelt CDATA", "<a><![CDATX[</a>", AtIndex(10)},
        {"unfinished end tag that skips like a comment", "</!x><a/>", "!Parent tag is null!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseEverywhere(c.xml), c.text) << c.behaviour;
}

// A character reference is the character it names, in UTF-8, in text and in attribute values
// alike, however many digits it takes; the five-character bound of the named entities does not
// apply to it.
TEST(SoapXmlInDocument, DecodesCharacterReferences)
{
    // The bytes follow the UTF-8 ranges. 233 is 0xE9, above 0x7F, so it splits into its upper bits
    // 3 and lower six bits 0x29 and becomes 0xC3 0xA9. The &#32; row matters because a plain
    // leading blank would be dropped, and the leading zeros show that the length of a reference is
    // not limited to that of a name.
    const TreeCase cases[] = {
        {"decimal", "<a>&#65;</a>", "a=\"A\""},
        {"hexadecimal", "<a>&#x41;&#x6a;&#x6A;</a>", "a=\"Ajj\""},
        {"a line feed inside the text", "<a>x&#10;y&#xD;</a>", "a=\"x\ny\r\""},
        {"a reference opens the text, so its blank is kept", "<a>&#32;x</a>", "a=\" x\""},
        {"leading zeros", "<a>&#0000065;&#x0000041;</a>", "a=\"AA\""},
        {"two bytes of UTF-8", "<a>&#233;</a>", "a=\"\xC3\xA9\""},
        {"three bytes of UTF-8", "<a>&#x20AC;</a>", "a=\"\xE2\x82\xAC\""},
        {"four bytes of UTF-8, the last character", "<a>&#x1F600;&#x10FFFF;</a>",
         "a=\"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\""},
        {"in attribute values of both quotes", "<a x=\"&#60;&#x3E;\" y='&#39;'/>", "a[x=\"<>\",y=\"'\"]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseEverywhere(c.xml), c.tree) << c.behaviour;
}

// Where the reader stopped and what it found there, beside the text every caller logs: a reader
// of its own file can point to the place.
TEST(SoapXmlInDocument, SaysWhereAndWhyItStopped)
{
    // A number beyond 0x10FFFF is reported at the digit that takes it over the limit, not at the
    // semicolon. In <a>&#99999999999999999999;</a> the digits start at 5; six nines still fit
    // under 1114111, the seventh at 11 does not, so the value cannot grow until it overflows.
    // Zero, surrogates and 0xFFFE are judged at the semicolon. At the end of the text the index
    // equals its length, 7 for the last row.
    const struct
    {
        const char* behaviour;
        std::string xml;
        int index;
        std::string reason;
    } cases[] = {
        {"character reference without digits", "<a>&#;</a>", 5, "a character reference without digits"},
        {"hexadecimal reference without digits", "<a x='&#x;'/>", 9, "a character reference without digits"},
        {"capital X", "<a>&#X41;</a>", 5, "a character reference that is not a number"},
        {"letter in a decimal reference", "<a>&#6a;</a>", 6, "a character reference that is not a number"},
        {"reference never ended", "<a>&#65 </a>", 7, "a character reference that is not a number"},
        {"NUL", "<a>&#0;</a>", 6, "a character reference to a character XML does not allow"},
        {"control character", "<a>&#x1B;</a>", 8, "a character reference to a character XML does not allow"},
        {"surrogate", "<a>&#xD800;</a>", 10, "a character reference to a character XML does not allow"},
        {"not a character", "<a>&#xFFFE;</a>", 10, "a character reference to a character XML does not allow"},
        {"beyond Unicode", "<a>&#x110000;</a>", 11, "a character reference to a character XML does not allow"},
        {"a number too large for any type", "<a>&#99999999999999999999;</a>", 11,
         "a character reference to a character XML does not allow"},
        {"unknown entity", "<a>\n<b>&nbsp;</b></a>", 12, "an unknown entity reference"},
        {"end tag of another name", "<a></b>", 6, "an end tag that does not close the open element"},
        {"a character out of place", "<a>\n <my_tag/></a>", 8, "an unexpected '_'"},
        {"a byte out of place", "\x01<a/>", 0, "an unexpected byte 0x01"},
        {"the end of the text", "<a>\n<b>", 7, "the text ends before its root element is closed"},
    };
    for (const auto& c : cases) {
        soapXmlInDocument document(ExactText(c.xml));
        try {
            document.Parse();
            // Reached only when Parse returns normally. The failure is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << c.behaviour << ": no exception";
        } catch (soapXmlInDocument::soapXmlInException const& error) {
            EXPECT_EQ(error._index, c.index) << c.behaviour;
            EXPECT_EQ(TextOrNull(error._reason), c.reason) << c.behaviour;
        }
    }
}

TEST(SoapXmlInDocument, EveryTruncationEndsInUnexpectedEndOfFile)
{
    // One text with a declaration, a comment, a prefix, both quote styles, entities, CDATA and an
    // empty element, so that the cuts below fall inside each of these.
    const std::string xml = "<?xml version=\"1.0\"?><!-- c --><p:a xmlns:p=\"U\" x='&lt;1&gt;'>"
                            "<b y=\"&quot;\">t &amp; u</b><![CDATA[<c>]]><d/></p:a>";
    // Must hold first: if the whole text did not parse, errors on its prefixes would prove
    // nothing.
    ASSERT_EQ(ParseText(xml), "a{U}[x=\"<1>\"]=\"<c>\"(b{U}[y=\"\"\"]=\"t & u\",d{U})");
    // Stops one byte short of the full text. The last byte closes the root, so every shorter
    // prefix leaves the root open or not yet begun.
    for (size_t length = 0; length < xml.size(); ++length) {
        std::string prefix = xml.substr(0, length);
        EXPECT_EQ(ParseText(prefix), "!" + EndOfFile) << "first " << length << " bytes";
        EXPECT_EQ(ParseChain(prefix, {length / 2}), "!" + EndOfFile) << "first " << length << " bytes";
    }
}

// The piece has 8 bytes and the root ends after 4, so the 4 bytes of "rest" must still be in the
// chain for whoever reads it next.
TEST(SoapXmlInDocument, ReadsNothingBeyondTheRoot)
{
    SocketBufferChain chain;
    AppendPiece(chain, "<a/>rest");
    soapXmlInDocument document(chain, false);
    document.Parse();
    EXPECT_EQ(chain.GetTotalDataUnconsumed(), 4);
}

// The root of the first parse does not matter here, since Outcome returns the exception before it
// looks at _root.
TEST(SoapXmlInDocument, SecondParseEndsInUnexpectedEndOfFile)
{
    soapXmlInDocument document(ExactText("<a/>"));
    document.Parse();
    EXPECT_EQ(Outcome(document), "!" + EndOfFile);
}

// Writes depth elements, one inside the other, with the prefix p declared on the root alone.
// Nested(2, true) is <p:a xmlns:p="U"><p:a/></p:a>, and Nested(2, false) has <a></a> as its inner
// element. With innermostEmpty the depth must be at least 2, or no element would declare p.
std::string Nested(int depth, bool innermostEmpty)
{
    std::string xml;
    for (int i = 0; i < depth - (innermostEmpty ? 1 : 0); ++i)
        xml += i == 0 ? "<p:a xmlns:p=\"U\">" : "<a>";
    if (innermostEmpty)
        xml += "<p:a/>";
    // End tags come innermost first, so the last one written belongs to the root and needs the
    // prefix.
    for (int i = 0; i < depth - (innermostEmpty ? 1 : 0); ++i)
        xml += i == depth - (innermostEmpty ? 1 : 0) - 1 ? "</p:a>" : "</a>";
    return xml;
}

TEST(SoapXmlInDocument, BoundsTheNestingDepth)
{
    // Taken from the parser, so the test follows when the limit changes.
    const int bound = soapXmlInDocument::ParseState::MaxDepth;
    const std::string deepest = "!Xml Parsing Exception at index ";
    // For this error the reason is part of the text itself, after the index, unlike the errors in
    // the tables above.
    const std::string reason = ": elements nested deeper than " + std::to_string(bound);
    const int rootLength = static_cast<int>(std::string("<p:a xmlns:p=\"U\">").size());

    // The deepest allowed element still resolves the root's prefix.
    soapXmlInDocument deep(ExactText(Nested(bound, true)));
    deep.Parse();
    // Walks down the first children and counts the root as 1, which makes depth the number of
    // nested elements.
    Element* element = deep._root;
    int depth = 1;
    while (element->_children.Count() > 0) {
        element = element->_children[0];
        ++depth;
    }
    EXPECT_EQ(depth, bound);
    EXPECT_EQ(TextOrNull(element->_namespace->uri), "U");
    EXPECT_EQ(TextOrNull(element->FindNamespace(StaticString("p"))->uri), "U");

    // The root tag and bound - 1 tags of 3 bytes use up the allowed levels. The next tag starts
    // right behind them, and the error falls on its closing bracket: offset 2 in <a>, offset 5 in
    // <p:a/>.
    struct
    {
        const char* behaviour;
        std::string xml;
        int index;
    } cases[] = {
        {"start tag one level too deep", Nested(bound + 1, false), rootLength + 3 * (bound - 1) + 2},
        {"empty element one level too deep", Nested(bound + 1, true), rootLength + 3 * (bound - 1) + 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseText(c.xml), deepest + std::to_string(c.index) + reason) << c.behaviour;
    // A cut at a third of the text lies among the start tags, ahead of the failing one, so the
    // depth count has to carry over from one buffer to the next.
    EXPECT_EQ(ParseChain(cases[0].xml, {cases[0].xml.size() / 3}), deepest + std::to_string(cases[0].index) + reason);
}

// The tree has two s children, and only the second holds an x. This separates getElement, which
// follows the first match at each step, from getElements and getValues, which go through all
// matches in document order.
TEST(SoapXmlInDocument, AnswersPathQueries)
{
    soapXmlInDocument document(ExactText("<r id=\"7\"><s><t>1</t><t>2</t></s><s><t>3</t><x>9</x></s><u k=\"v\"/></r>"));
    document.Parse();
    Element* root = document._root;

    // ASSERT rather than EXPECT, because the next line follows the pointer.
    ASSERT_NE(root->getElement(String("s.t")), nullptr);
    EXPECT_EQ(TextOrNull(root->getElement(String("s.t"))->_value), "1");
    // Only the first child of a name is followed.
    EXPECT_EQ(root->getElement(String("s.x")), nullptr);
    EXPECT_EQ(root->getElement(String("nothing")), nullptr);

    std::vector<std::string> values;
    for (String const& value : root->getValues(String("s.t")))
        values.push_back(TextOrNull(value));
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3"}));
    ASSERT_EQ(root->getElements(String("s.x")).size(), 1u);
    EXPECT_EQ(TextOrNull(root->getElements(String("s.x"))[0]->_value), "9");
    // k is an attribute of u, and getElements finds child elements only.
    EXPECT_TRUE(root->getElements(String("u.k")).empty());

    StaticString fallback("fallback");
    // The fallback is for a name that is not found. The element u exists but has no text, so its
    // null value comes back instead of the fallback.
    struct
    {
        const char* path;
        std::string value;
    } lookups[] = {
        {"s.t", "1"}, // an element's text
        {"id", "7"}, // an attribute of this element
        {"u", "<null>"}, // an element without text
        {"missing", "fallback"},
    };
    for (const auto& lookup : lookups)
        EXPECT_EQ(TextOrNull(root->getValue(String(lookup.path), fallback)), lookup.value) << lookup.path;
    // Without a fallback a missing name gives an empty text, not a null one, which would show as
    // <null>.
    EXPECT_EQ(TextOrNull(root->getValue(String("missing"))), "");
}

// The raw text is the source as written: &amp; stays encoded, and the blanks before a child belong
// to its parent.
TEST(SoapXmlInDocument, GivesEachElementItsSourceText)
{
    const std::string xml = "<?xml version=\"1.0\"?>\n<r>\n <a x=\"1\">v &amp; w</a><b/></r>";
    // Collects the root first and then its direct children. The same String is reused, so
    // GetRawXml has to replace its content and not append to it.
    auto rawOf = [](soapXmlInDocument& document) {
        std::vector<std::string> raw;
        String out;
        document._root->GetRawXml(out);
        raw.push_back(TextOrNull(out));
        for (Element* child : document._root->_children) {
            child->GetRawXml(out);
            raw.push_back(TextOrNull(out));
        }
        return raw;
    };
    const std::vector<std::string> expected = {"<r>\n <a x=\"1\">v &amp; w</a><b/></r>", "<a x=\"1\">v &amp; w</a>",
                                               "<b/>"};

    soapXmlInDocument fromText(ExactText(xml));
    fromText.Parse();
    EXPECT_EQ(rawOf(fromText), expected);

    SocketBufferChain kept;
    // Byte 30 lies inside the start tag of a, just before its attribute name: 21 bytes of
    // declaration, a line feed, <r>, a line feed, a blank and "<a ". The raw text of both the root
    // and a must therefore be joined from two buffers.
    AppendPiece(kept, xml.substr(0, 30));
    AppendPiece(kept, xml.substr(30));
    soapXmlInDocument fromChain(kept, true);
    fromChain.Parse();
    EXPECT_EQ(rawOf(fromChain), expected);

    // Without the kept bytes there is nothing to copy from.
    SocketBufferChain notKept;
    AppendPiece(notKept, xml);
    soapXmlInDocument bare(notKept, false);
    bare.Parse();
    // The results are empty texts, not nulls, for the root and both children.
    EXPECT_EQ(rawOf(bare), (std::vector<std::string>{"", "", ""}));
}

// c declares nothing, so its answers come from its ancestors. Both a and b declare p, and the U of
// a wins; q is found on b, the empty prefix means the default namespace, and r is found nowhere.
TEST(SoapXmlInDocument, ElementNamespaceLookupPrefersTheOutermostDeclaration)
{
    soapXmlInDocument document(ExactText("<a xmlns:p=\"U\" xmlns=\"D\"><b xmlns:p=\"V\" xmlns:q=\"Q\"><c/></b></a>"));
    document.Parse();
    Element* c = document._root->_children[0]->_children[0];
    struct
    {
        const char* prefix;
        std::string uri;
    } lookups[] = {{"p", "U"}, {"q", "Q"}, {"", "D"}, {"r", "<none>"}};
    for (const auto& lookup : lookups) {
        // The result may be null, so it is tested before its uri is read.
        CanBeNull<xmlNamespace> found = c->FindNamespace(StaticString(lookup.prefix));
        EXPECT_EQ(found.IsNull() ? std::string("<none>") : TextOrNull(found->uri), lookup.uri) << lookup.prefix;
    }
}

// The conversions do not share one number syntax. GetInt64 heeds the prefixes of octal and
// hexadecimal, so 010 is 8 and 0x1F is 31, while GetInt32 and GetUInt64 read decimal digits and
// stop at the first other character, giving 10 and 0. GetBool accepts "true" but not "1".
TEST(SoapXmlInDocument, ConvertsValueTexts)
{
    struct
    {
        const char* text;
        int32_t i32;
        int64_t i64;
        uint64_t u64;
        double d;
        bool b;
    } cases[] = {
        {"true", 0, 0, 0, 0.0, true},    {"1", 1, 1, 1, 1.0, false},      {"-7", -7, -7, 0, -7.0, false},
        {"010", 10, 8, 10, 10.0, false}, {"0x1F", 0, 31, 0, 31.0, false}, {"1.5", 1, 1, 1, 1.5, false},
        {"", 0, 0, 0, 0.0, false},
    };
    for (const auto& c : cases) {
        StaticString text(c.text);
        EXPECT_EQ(soapXmlInDocument::GetInt32(text), c.i32) << c.text;
        EXPECT_EQ(soapXmlInDocument::GetInt64(text), c.i64) << c.text;
        // The u64 of a row with a minus sign is never compared, so the 0 beside -7 says nothing
        // about GetUInt64.
        if (c.text[0] != '-') {
            EXPECT_EQ(soapXmlInDocument::GetUInt64(text), c.u64) << c.text;
        }
        EXPECT_EQ(soapXmlInDocument::GetDouble(text), c.d) << c.text;
        EXPECT_EQ(soapXmlInDocument::GetBool(text), c.b) << c.text;
    }
    // The largest 32-bit value, which a conversion through a signed 32-bit type could not hold.
    EXPECT_EQ(soapXmlInDocument::GetUInt32(StaticString("4294967295")), 4294967295u);
}

} // namespace
} // namespace Qorva
