// The element base: how members are written (presence, number and text forms, prefixes,
// xsi:type) and how an element is filled from a parsed one; the typed leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/Net/Soap/SoapXmlElement.h"
#include "Support/SoapXmlDocuments.h"

namespace Qorva {
namespace {

// The value is never read. The variable exists so that its initialiser makes the call during
// static initialisation, before the tests run.
[[maybe_unused]] bool const KeepDocuments = Test::KeepWrittenDocuments("xml");

using Test::ParsedXml;
using Test::Text;
using Test::WriteDocument;
using Test::WriteDocumentAs;

xmlNamespace ProbeNs("urn:qorva:probe", "pr");
xmlNamespace OtherNs("urn:qorva:other", "ot");

// Both constants are pieces of the exact text expected below. Declaration includes its line break,
// and SchemaDecls starts with a space so that it can follow a tag name or another attribute
// directly.
std::string const Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
std::string const SchemaDecls = " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                                " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

using Writer = std::function<void(soapXmlElement&, NeverNull<soapXmlOutDocument> const&)>;

// An element whose attributes and children are whatever the test writes.
class Probe : public soapXmlElement
{
public:
    // A null namespace skips the registration and gives an element that cannot be written, which
    // one test below relies on.
    explicit Probe(xmlNamespace* ns = &ProbeNs, char const* tag = "Probe") : _tag(tag)
    {
        if (ns != nullptr)
            RegisterNamespace(*ns);
    }
    IString const& GetTagName() const override { return _tag; }
    void WriteXmlAttributes(NeverNull<soapXmlOutDocument> const& doc) override
    {
        // Calling an empty std::function throws, so a probe with no writer set must skip the call
        // and simply write nothing.
        if (attributes)
            attributes(*this, doc);
    }
    void WriteXmlChildren(NeverNull<soapXmlOutDocument> const& doc) override
    {
        if (children)
            children(*this, doc);
    }
    // Moves the index to the end of the list, so a single call accounts for all the children. With
    // two children the test expects one call and a count of 2.
    bool ReadChildren(SimpleList<soapXmlInDocument::xmlElement*>& list, int& index) override
    {
        ++readChildrenCalls;
        childrenSeen = list.Count();
        index = list.Count();
        return false;
    }
    void ReadAttributes(NeverNull<soapXmlInDocument::xmlElement> const&) override { order += "A"; }
    // Adds its mark and then runs the base version, so the normal reading still takes place.
    // Together with ReadAttributes this leaves "AB" when attributes are read first.
    void ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element) override
    {
        order += "B";
        soapXmlElement::ReadBase(element);
    }

    Writer attributes;
    Writer children;
    int readChildrenCalls = 0;
    int childrenSeen = 0;
    std::string order;

private:
    StaticString _tag;
};

StaticString A("a");
StaticString Empty("");
StaticString X("x");
StaticString MemberName("m");
StaticString ProbeType("Probe");
StaticString OtherType("OtherType");

// The expected text is only the fragment that the one write call adds. Each test's loop puts the
// surrounding Probe element around it, so an empty string means that nothing was written.
struct WriterCase
{
    char const* what;
    Writer write;
    std::string expected;
};

// NaN compares unequal even to itself, so a value of NaN never counts as being at its default, not
// even when the default is NaN too.
double const NaN = std::numeric_limits<double>::quiet_NaN();

// The arguments after the name are the value, the default where there is one, and whether to write
// regardless. Doubles get one decimal: 2.25 is an exact tie in binary and goes to the even digit,
// giving 2.2, while the tie 1.75 gives 1.8.
TEST(AttributeWriters, WriteWhatThePresenceAndFormRulesSay)
{
    WriterCase const cases[] = {
        WriterCase{"optional int at its default is left out",
                   [](soapXmlElement& e, auto const& d) { e.WriteAttributeInt(d, A, 0, 0, false); }, ""},
        WriterCase{"forced int at its default is written",
                   [](soapXmlElement& e, auto const& d) { e.WriteAttributeInt(d, A, 0, 0, true); }, " a=\"0\""},
        WriterCase{"negative int", [](soapXmlElement& e, auto const& d) { e.WriteAttributeInt(d, A, -5, 0, false); },
                   " a=\"-5\""},
        WriterCase{"largest unsigned int",
                   [](soapXmlElement& e, auto const& d) { e.WriteAttributeUInt(d, A, 4294967295u, 0, false); },
                   " a=\"4294967295\""},
        WriterCase{"64-bit signed",
                   [](soapXmlElement& e, auto const& d) { e.WriteAttributeLong(d, A, -9000000000LL, 0, false); },
                   " a=\"-9000000000\""},
        WriterCase{"largest 64-bit unsigned",
                   [](soapXmlElement& e, auto const& d) {
                       // This is 2^64 - 1, which would come out as -1 if it passed through a
                       // signed 64-bit type on the way.
                       e.WriteAttributeULong(d, A, 18446744073709551615ULL, 0, false);
                   },
                   " a=\"18446744073709551615\""},
        WriterCase{"bool away from its default",
                   [](soapXmlElement& e, auto const& d) { e.WriteAttributeBool(d, A, false, true, false); },
                   " a=\"false\""},
        WriterCase{"bool at its default",
                   [](soapXmlElement& e, auto const& d) { e.WriteAttributeBool(d, A, true, true, false); }, ""},
        WriterCase{"double keeps one decimal as the C library rounds it",
                   [](soapXmlElement& e, auto const& d) { e.WriteAttributeDouble(d, A, 2.25, 0, false); },
                   " a=\"2.2\""},
        WriterCase{"double 12.345", [](soapXmlElement& e, auto const& d) { e.WriteAttributeDouble(d, A, 12.345, 0, false); },
                   " a=\"12.3\""},
        WriterCase{"forced zero double", [](soapXmlElement& e, auto const& d) { e.WriteAttributeDouble(d, A, 0.0, 0, true); },
                   " a=\"0.0\""},
        WriterCase{"huge double in fixed notation",
                   [](soapXmlElement& e, auto const& d) { e.WriteAttributeDouble(d, A, 1e20, 0, false); },
                   " a=\"100000000000000000000.0\""},
        WriterCase{"NaN is always written",
                   [](soapXmlElement& e, auto const& d) { e.WriteAttributeDouble(d, A, NaN, NaN, false); },
                   " a=\"nan\""},
        WriterCase{"float widened", [](soapXmlElement& e, auto const& d) { e.WriteAttributeFloat(d, A, 1.75f, 0, false); },
                   " a=\"1.8\""},
        WriterCase{"string with markup is escaped",
                   [](soapXmlElement& e, auto const& d) {
                       // A raw quote would end the attribute value, so quotes are escaped along
                       // with the markup characters.
                       e.WriteAttributeString(d, A, String("say \"a\" & <b>"), Empty, false);
                   },
                   " a=\"say &quot;a&quot; &amp; &lt;b&gt;\""},
        WriterCase{"null and empty string count as equal",
                   [](soapXmlElement& e, auto const& d) { e.WriteAttributeString(d, A, String(), Empty, false); }, ""},
        WriterCase{"string equal to its default",
                   [](soapXmlElement& e, auto const& d) { e.WriteAttributeString(d, A, String("x"), X, false); }, ""},
        WriterCase{"forced empty string",
                   [](soapXmlElement& e, auto const& d) { e.WriteAttributeString(d, A, String(), Empty, true); },
                   " a=\"\""},
        WriterCase{"empty time left out",
                   [](soapXmlElement& e, auto const& d) { e.WriteAttributeDateTime(d, A, DateTime(), false); }, ""},
        WriterCase{"UTC time", [](soapXmlElement& e, auto const& d) {
                       DateTime t;
                       t.SetFromXsdDateTime(StaticString("2021-03-04T05:06:07Z"));
                       e.WriteAttributeDateTime(d, A, t, false);
                   },
                   " a=\"2021-03-04T05:06:07Z\""},
    };
    for (WriterCase const& c : cases) {
        // A fresh probe for each case keeps one case's writer and state out of the next. The
        // fragment is expected behind the namespace declarations and before the closing bracket.
        Probe probe;
        probe.attributes = c.write;
        EXPECT_EQ(WriteDocument(probe),
                  Declaration + "<Probe xmlns=\"urn:qorva:probe\"" + SchemaDecls + c.expected + "></Probe>\n")
            << c.what;
    }
}

// The same rules as for attributes, but run from WriteXmlChildren, so each fragment is a whole
// element followed by a line break. 0.05 becomes 0.1 because the nearest double lies slightly
// above 0.05.
TEST(ElementWriters, WriteWhatThePresenceAndFormRulesSay)
{
    WriterCase const cases[] = {
        WriterCase{"required empty text is an empty pair",
                   [](soapXmlElement& e, auto const& d) { e.WriteElementString(d, X, String(), Empty, true); },
                   "<x></x>\n"},
        WriterCase{"optional empty text is left out",
                   [](soapXmlElement& e, auto const& d) { e.WriteElementString(d, X, String(""), Empty, false); }, ""},
        WriterCase{"text is escaped and loses control bytes",
                   [](soapXmlElement& e, auto const& d) {
                       // The tab and the line break vanish without a space in their place, so the
                       // quote and the "d" end up side by side. The apostrophe is escaped as well.
                       e.WriteElementString(d, X, String("a<b>&\"c'\td\n"), Empty, true);
                   },
                   "<x>a&lt;b&gt;&amp;&quot;c&apos;d</x>\n"},
        WriterCase{"int", [](soapXmlElement& e, auto const& d) { e.WriteElementInt(d, X, 24, 0, false); }, "<x>24</x>\n"},
        WriterCase{"optional int at default", [](soapXmlElement& e, auto const& d) { e.WriteElementInt(d, X, 7, 7, false); },
                   ""},
        WriterCase{"unsigned", [](soapXmlElement& e, auto const& d) { e.WriteElementUInt(d, X, 0, 0, true); },
                   "<x>0</x>\n"},
        WriterCase{"long", [](soapXmlElement& e, auto const& d) { e.WriteElementLong(d, X, -1, 0, false); },
                   "<x>-1</x>\n"},
        WriterCase{"unsigned long",
                   [](soapXmlElement& e, auto const& d) { e.WriteElementULong(d, X, 5000000000ULL, 0, false); },
                   "<x>5000000000</x>\n"},
        WriterCase{"bool", [](soapXmlElement& e, auto const& d) { e.WriteElementBool(d, X, false, true, false); },
                   "<x>false</x>\n"},
        WriterCase{"double", [](soapXmlElement& e, auto const& d) { e.WriteElementDouble(d, X, 0.05, 0, false); },
                   "<x>0.1</x>\n"},
        WriterCase{"float", [](soapXmlElement& e, auto const& d) { e.WriteElementFloat(d, X, 3.0f, 0, false); },
                   "<x>3.0</x>\n"},
        WriterCase{"time", [](soapXmlElement& e, auto const& d) {
                       DateTime t;
                       t.SetFromXsdDateTime(StaticString("2024-01-05T10:20:30Z"));
                       e.WriteElementDateTime(d, X, t, false);
                   },
                   "<x>2024-01-05T10:20:30Z</x>\n"},
        WriterCase{"empty time optional",
                   [](soapXmlElement& e, auto const& d) { e.WriteElementDateTime(d, X, DateTime(), false); }, ""},
    };
    for (WriterCase const& c : cases) {
        Probe probe;
        probe.children = c.write;
        EXPECT_EQ(WriteDocument(probe), Declaration + "<Probe xmlns=\"urn:qorva:probe\"" + SchemaDecls + ">" +
                                            c.expected + "</Probe>\n")
            << c.what;
    }
}

// Only elements take the prefix: the child becomes pr:x, while the attribute stays a plain "a".
TEST(ElementWriterPrefix, ElementsCarryTheOwnPrefixWhenTheirNamespaceIsNotTheDefault)
{
    Probe probe;
    probe.attributes = [](soapXmlElement& e, auto const& d) { e.WriteAttributeInt(d, A, 1, 0, true); };
    probe.children = [](soapXmlElement& e, auto const& d) { e.WriteElementString(d, X, String("v"), Empty, true); };
    // Written under a member name with no enclosing element: its own namespace, not a default.
    EXPECT_EQ(WriteDocumentAs(probe, MemberName, ProbeType),
              Declaration + "<pr:m" + SchemaDecls + " xmlns:pr=\"urn:qorva:probe\" a=\"1\"><pr:x>v</pr:x>\n</pr:m>\n");
}

TEST(ElementSecret, IsWrittenInClearAndHeldMaskedAfterwards)
{
    Secret secret;
    secret.SetFromPlainText(String("p<w"));
    // The writer is given the secret in its encrypted state, so the clear text in the output shows
    // that it was decrypted for the writing.
    secret.EncryptAndClearPlainText();
    Probe probe;
    // The secret is captured by reference because the checks after the write must see the very
    // object that the writer worked on.
    probe.children = [&](soapXmlElement& e, auto const& d) { e.WriteElementSecret(d, X, secret, Empty, false); };
    std::string const text = WriteDocument(probe);
    EXPECT_NE(text.find("<x>p&lt;w</x>\n"), std::string::npos) << text;
    // The plain text must be gone again after the write, yet still recoverable: Decrypt brings
    // back "p<w", in its unescaped form.
    EXPECT_TRUE(secret.IsNull());
    secret.Decrypt();
    EXPECT_EQ(Text(secret), "p<w");
}

// xsi:type names the element's own type whenever the member declares another one.
TEST(ElementXsiType, MarksAnElementWhoseTypeIsNotTheDeclaredOne)
{
    struct Case
    {
        IString* declared;
        std::string expectedStart;
    };
    // The probe's tag is "Probe" in both rows. Declared as Probe it needs no mark; declared as
    // OtherType it gets xsi:type, with the prefix bound by the xmlns:pr just before it.
    Case const cases[] = {
        {&ProbeType, "<pr:m" + SchemaDecls + " xmlns:pr=\"urn:qorva:probe\">"},
        {&OtherType, "<pr:m" + SchemaDecls + " xmlns:pr=\"urn:qorva:probe\" xsi:type=\"pr:Probe\">"},
    };
    for (Case const& c : cases) {
        Probe probe;
        EXPECT_EQ(WriteDocumentAs(probe, MemberName, *c.declared), Declaration + c.expectedStart + "</pr:m>\n");
    }

    // Inside a parent whose namespace is the default, the member tag is unprefixed and so is the type.
    Probe parent;
    // The child shares the parent's namespace, and its declared type differs from its own, so the
    // mark has to appear, this time without a prefix.
    Probe child;
    parent.children = [&](soapXmlElement&, auto const& d) { child.ToXml(d, CanBeNull<IString>(&MemberName), OtherType, false); };
    EXPECT_EQ(WriteDocument(parent), Declaration + "<Probe xmlns=\"urn:qorva:probe\"" + SchemaDecls +
                                         "><m xsi:type=\"Probe\"></m>\n</Probe>\n");
}

// A member of another namespace's type is written in its parent's namespace, declares its own
// type's namespace, and its simple children carry that prefix; a sibling after it declares
// the prefix again.
TEST(ElementNamespaces, MemberOfAForeignTypeDeclaresItsNamespaceOnce)
{
    Probe parent;
    // The tag equals the type name that the members are declared with, so no xsi:type appears and
    // the expected text shows the namespace handling alone.
    Probe first(&OtherNs, "OtherType");
    Probe second(&OtherNs, "OtherType");
    Probe grandChild(&OtherNs, "OtherType");
    first.children = [&](soapXmlElement& e, auto const& d) {
        e.WriteElementInt(d, X, 1, 0, true);
        // Written while the first member is still open, so its ot declaration is in scope: the
        // grandchild uses the prefix in its tag and does not declare it again.
        grandChild.ToXml(d, CanBeNull<IString>(&MemberName), OtherType, false);
    };
    parent.children = [&](soapXmlElement&, auto const& d) {
        first.ToXml(d, CanBeNull<IString>(&MemberName), OtherType, false);
        // The first member's declaration ended with its end tag, so the second has to carry its
        // own.
        second.ToXml(d, CanBeNull<IString>(&MemberName), OtherType, false);
    };
    EXPECT_EQ(WriteDocument(parent), Declaration + "<Probe xmlns=\"urn:qorva:probe\"" + SchemaDecls + ">" +
                                         "<m xmlns:ot=\"urn:qorva:other\"><ot:x>1</ot:x>\n<ot:m></ot:m>\n</m>\n" +
                                         "<m xmlns:ot=\"urn:qorva:other\"></m>\n" + "</Probe>\n");
}

TEST(ElementToXml, PreRenderedTextIsWrittenUnchanged)
{
    Probe probe;
    // The stored text replaces the whole element: no Probe tag and no namespace declarations are
    // added, and only the XML declaration stands in front of it.
    probe.SetPreRenderedXml(StaticString("<kept as=\"is\"/>\n"));
    EXPECT_EQ(WriteDocument(probe), Declaration + "<kept as=\"is\"/>\n");
}

TEST(ElementToXml, ElementWithoutNamespaceCannotBeWrittenAndLeavesTheDocumentUsable)
{
    soapXmlOutDocument doc;
    // No namespace gets registered, and the attempt to write the element ends in
    // IndexOutOfRangeException.
    Probe bare(nullptr);
    EXPECT_THROW(bare.ToXml(NeverNull<soapXmlOutDocument>(&doc), CanBeNull<IString>(), bare.GetTagName(), false),
                 IndexOutOfRangeException);
    Probe probe;
    // Uses the same document as the failed write. The comparison is with the full text, so any
    // remnant of the bare element, or a namespace scope left open by it, would show up here.
    probe.ToXml(NeverNull<soapXmlOutDocument>(&doc), CanBeNull<IString>(), probe.GetTagName(), false);
    EXPECT_EQ(Text(doc.GetText()), Declaration + "<Probe xmlns=\"urn:qorva:probe\"" + SchemaDecls + "></Probe>\n");
}

TEST(ElementFromXml, ReadsAttributesThenChildrenThenTextAndKeepsTheSource)
{
    struct Case
    {
        char const* xml;
        int readChildrenCalls;
        int childrenSeen;
    };
    // ReadChildren is called only when there are child elements: text alone or an empty element
    // gives 0 calls, and two children give one call that sees both.
    Case const cases[] = {
        {"<Probe a=\"1\">text</Probe>", 0, 0},
        {"<Probe/>", 0, 0},
        {"<Probe><c/><d>t</d></Probe>", 1, 2},
    };
    for (Case const& c : cases) {
        ParsedXml parsed(c.xml);
        Probe probe;
        // The marker text shows that an element not yet filled leaves the caller's string alone
        // instead of clearing it.
        String raw("untouched");
        probe.GetRawSourceXml(raw);
        EXPECT_EQ(Text(raw), "untouched");
        probe.FromXml(parsed.RootRef());
        // Both steps run for every input, including the empty element, and always attributes
        // first.
        EXPECT_EQ(probe.order, "AB") << c.xml;
        EXPECT_EQ(probe.readChildrenCalls, c.readChildrenCalls) << c.xml;
        EXPECT_EQ(probe.childrenSeen, c.childrenSeen) << c.xml;
        probe.GetRawSourceXml(raw);
        // The source is kept character for character: "<Probe/>" comes back in its short form and
        // is not rewritten as a pair of tags.
        EXPECT_EQ(Text(raw), c.xml);
    }
}

// ------------------------------------------------------------------------------------ leaves

TEST(StringLeaf, TakesTheReadersTextOverAndEscapesWhenWritten)
{
    ParsedXml parsed("<s>a &lt;b&gt; &amp; c</s>");
    soapXmlElementString leaf;
    leaf.FromXml(parsed.RootRef());
    EXPECT_EQ(Text(leaf.value), "a <b> & c");
    // The leaf takes the text out of the parsed element and leaves null behind, so the same parsed
    // element cannot supply its text a second time.
    EXPECT_TRUE(parsed.Root()->_value.IsNull());
    EXPECT_EQ(Text(leaf.GetTagName()), "string");

    soapXmlOutDocument doc;
    // WriteBase writes the content only, so the output has no tags. The entities decoded on
    // reading are escaped again here.
    leaf.WriteBase(NeverNull<soapXmlOutDocument>(&doc));
    EXPECT_EQ(Text(doc.GetText()), Declaration + "a &lt;b&gt; &amp; c");
}

// Parses the text inside a v element, fills the leaf and writes it back. WriteBase adds no tags,
// so cutting off the XML declaration leaves exactly the leaf's own text form.
template <class Leaf> std::string LeafRoundTrip(char const* text)
{
    ParsedXml parsed(std::string("<v>") + text + "</v>");
    Leaf leaf;
    leaf.FromXml(parsed.RootRef());
    soapXmlOutDocument doc;
    leaf.WriteBase(NeverNull<soapXmlOutDocument>(&doc));
    return Text(doc.GetText()).substr(Declaration.size());
}

TEST(TypedLeaves, ReadTheirTextAndWriteItInTheirForm)
{
    struct Case
    {
        char const* text;
        // A pointer to one instantiation of LeafRoundTrip, which lets a single table cover leaves
        // of different types.
        std::string (*roundTrip)(char const*);
        char const* written;
    };
    // Text and result differ where the written form is narrower than what was read: 3.14159 keeps
    // one decimal, and a time with an offset is turned into UTC, so 05:06:07-05:00 becomes
    // 10:06:07Z. Text that is not a number reads as 0 and raises no error.
    Case const cases[] = {
        {"-42", &LeafRoundTrip<soapXmlElementInt>, "-42"},
        {"4294967295", &LeafRoundTrip<soapXmlElementUInt>, "4294967295"},
        {"-9000000000", &LeafRoundTrip<soapXmlElementLong>, "-9000000000"},
        {"18446744073709551615", &LeafRoundTrip<soapXmlElementULong>, "18446744073709551615"},
        {"3.14159", &LeafRoundTrip<soapXmlElementDouble>, "3.1"},
        {"true", &LeafRoundTrip<soapXmlElementBool>, "true"},
        {"1", &LeafRoundTrip<soapXmlElementBool>, "false"},
        {"not a number", &LeafRoundTrip<soapXmlElementInt>, "0"},
        {"2021-03-04T05:06:07-05:00", &LeafRoundTrip<soapXmlElementDateTime>, "2021-03-04T10:06:07Z"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.roundTrip(c.text), c.written) << c.text;
}

// A leaf that was never filled must hold a defined value, since a plain number or bool member
// without an initialiser would be indeterminate.
TEST(TypedLeaves, StartEmpty)
{
    EXPECT_EQ(soapXmlElementInt().value, 0);
    EXPECT_EQ(soapXmlElementULong().value, 0u);
    EXPECT_FALSE(soapXmlElementBool().value);
    EXPECT_EQ(soapXmlElementDouble().value, 0.0);
    EXPECT_TRUE(soapXmlElementString().value.empty());
    EXPECT_EQ(soapXmlElementDateTime().value.GetTicks(), 0u);
}

} // namespace
} // namespace Qorva
