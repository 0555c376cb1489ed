/*
 * Checks the XML that soapXmlOutDocument writes, above all where it declares namespaces and which
 * names get a prefix. Node stands in for an element class: its Write pushes a scope, writes the
 * start tag, text and children, then the end tag, and pops the scope. DocumentCases supplies small
 * Node trees, Written turns one into text, and the tests compare that text, pass it to xmllint or
 * read it back with soapXmlInDocument. The namespace objects are shared by all tests and compared
 * by address, and saved documents collect in one folder that the last test checks as a whole.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/Net/Soap/SoapXmlInElement.h"
#include "Core/Net/Soap/SoapXmlOutDocument.h"
#include "Core/Net/Soap/XmlNamespace.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Support/TestStrings.h"
#include "Support/XmlArtifacts.h"

namespace Qorva {
namespace {

// The writer puts this out on construction, so each expected document begins with it.
const std::string Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Appears once per document, in the outermost start tag, after a default namespace and before
// other prefixes.
const std::string SchemaDeclarations =
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

using Qorva::Test::TextOrNull;

xmlNamespace Service("http://example.invalid/svc", "svc");
xmlNamespace Data("http://example.invalid/svc/data", "data");
xmlNamespace Config("http://example.invalid/svc/config", "cfg");
// Shares its prefix with Data but not its uri, which is what the tests of a doubled prefix need.
xmlNamespace OtherData("http://example.invalid/other", "data");

// A minimal element object driving the writer the way the SOAP element classes do.
class Node
{
public:
    Node(const char* name, std::vector<xmlNamespace*> namespaces, std::string value = std::string())
        : _name(name), _value(std::move(value))
    {
        // The order counts: the namespace registered last becomes the element's own. A second one
        // under a known prefix is ignored, so {&Data, &OtherData} still leaves Data as the own
        // namespace.
        for (xmlNamespace* ns : namespaces)
            _scope.RegisterNamespace(NeverNull<xmlNamespace>(ns));
    }

    // Takes ownership of child. It returns this node and not the child, so chained calls add
    // siblings.
    Node& Add(Node* child)
    {
        _children.emplace_back(child);
        return *this;
    }

    // asMember false: an outermost or any-element, written in its own namespace as the default.
    // asMember true: written under a member name in the enclosing element's namespace.
    void Write(soapXmlOutDocument& doc, bool asMember)
    {
        // Has to come first, because the calls below look at the top of the stack: the parent is
        // the scope under this one, and a default or used prefix is stored in this one.
        doc.PushScope(NeverNull<xmlNamespaceStackScopeWeak>(&_scope));
        xmlNamespace* inForce = doc.GetDefaultNamespace().ptr();
        xmlNamespace* parent = doc.GetParentNamespace().ptr();
        xmlNamespace* own = _scope.GetOwnNamespace();
        if (!asMember) {
            if (inForce != own) {
                // Set only on a change, so an element that already lives in its own default
                // namespace writes no xmlns.
                doc.SetDefaultNamespace(NeverNull<xmlNamespace>(own));
                inForce = own;
            }
        } else if (parent) {
            // A member is named in the namespace of the enclosing element. With no such namespace,
            // as for an outermost element, the node's own stays.
            own = parent;
        }
        StaticString name(_name);
        // Decides between a bare and a prefixed name. In the nested case, Data takes Service from
        // its parent, which is also the default, and is written as <Data. Its child rec takes Data
        // while Service is still the default, and becomes <data:rec.
        if (own == inForce) {
            doc.Append("<{0,s}", FormatArgs(name));
        } else {
            doc.Append("<{0,s}:{1,s}", FormatArgs(own->prefix, name));
            // Remembered in the scope so that the end tag can repeat the prefix.
            doc.SetUsedPrefix(CanBeNull<xmlNamespace>(own));
        }
        // Must run between the name and the closing bracket, as the declarations are attributes of
        // this start tag.
        doc.WriteNamespaceDeclarations();
        doc.Append(">");
        if (!_value.empty()) {
            FixedString encoded;
            soapXmlOutDocument::EncodeText(String(_value), encoded);
            doc.Append(encoded);
        }
        for (auto& child : _children)
            child->Write(doc, true);
        // The children have popped their scopes by now, so this element's scope is on top again
        // and gives the prefix of its own start tag.
        CanBeNull<xmlNamespace> used = doc.GetUsedPrefix();
        if (!used.IsNull())
            doc.Append("</{0,s}:{1,s}>\n", FormatArgs(used->prefix, name));
        else
            doc.Append("</{0,s}>\n", FormatArgs(name));
        // Only after the end tag, since popping clears the used prefix and the default namespace.
        // It also lets a scope be pushed afresh when a node is written again.
        doc.PopScope();
    }

    // The document's stack gets a pointer to it, so the node must live until its PopScope.
    xmlNamespaceStackScopeWeak _scope;

private:
    // Only the pointer is kept, so the name must outlive the node; the callers pass literals.
    const char* _name;
    std::string _value;
    std::vector<std::unique_ptr<Node>> _children;
};

// Saves the document for the outside check and reports what xmllint thinks of it.
void ExpectWellFormed(std::string const& name, std::string const& document)
{
    std::string path = Qorva::Test::SaveXmlArtifact(name, document);
    EXPECT_EQ(Qorva::Test::XmllintProblems({path}), "") << document;
}

// Uses a new document each time and copies the text out before that document is destroyed. The
// count shows that each PushScope in the tree was matched by a PopScope.
std::string Written(Node& root, bool asMember)
{
    soapXmlOutDocument doc;
    root.Write(doc, asMember);
    EXPECT_EQ(doc._scopeStack.Count(), 1) << "only the root scope stays on the stack";
    return TextOrNull(doc.GetText());
}

// build is a function and not a finished tree, so each test that goes through the cases gets nodes
// of its own. The flag asMember applies to the root, as children are always written as members.
struct DocumentCase
{
    const char* behaviour;
    const char* artifact;
    std::function<std::unique_ptr<Node>()> build;
    bool asMember;
    std::string expected;
};

// The read-back test picks the nested case by its position 1, so new cases belong after it.
std::vector<DocumentCase> DocumentCases()
{
    return {
        {"outermost element declares its default namespace, then xsd and xsi", "writer-outermost.xml",
         [] {
             auto root = std::make_unique<Node>("Envelope", std::vector<xmlNamespace*>{&Service});
             // The tab, carriage return and line feed at the end of the value do not reach the
             // output, while quotes, brackets and the ampersand are escaped.
             root->Add(new Node("Body", {&Service}, "a \"quoted\" <value> & 'more'\t\r\n"));
             return root;
         },
         false,
         Declaration + "<Envelope xmlns=\"http://example.invalid/svc\"" + SchemaDeclarations +
             "><Body>a &quot;quoted&quot; &lt;value&gt; &amp; &apos;more&apos;</Body>\n</Envelope>\n"},
        {"a nested type declares its prefix once; its members carry it; a sibling declares again", "writer-nested.xml",
         [] {
             auto root = std::make_unique<Node>("Request", std::vector<xmlNamespace*>{&Service});
             auto* first = new Node("Data", {&Data});
             first->Add(new Node("rec", {&Data}, "1")).Add(new Node("rec", {&Data}, "2"));
             root->Add(first);
             // The scope of the first Data has been popped by then, and its declaration with it,
             // so this one has to declare the prefix again.
             root->Add(new Node("Data", {&Data}));
             return root;
         },
         false,
         Declaration + "<Request xmlns=\"http://example.invalid/svc\"" + SchemaDeclarations +
             "><Data xmlns:data=\"http://example.invalid/svc/data\"><data:rec>1</data:rec>\n"
             "<data:rec>2</data:rec>\n</Data>\n<Data xmlns:data=\"http://example.invalid/svc/data\"></Data>\n"
             "</Request>\n"},
        {"outermost element under a member name keeps its prefix and declares it after xsd and xsi",
         "writer-prefixed-root.xml",
         [] {
             // Written as a member without a parent namespace: Config stays its own, no default is
             // in force, and so the name gets the prefix cfg. Target registers Config as well, but
             // an open element has declared it already.
             auto root = std::make_unique<Node>("ostiv", std::vector<xmlNamespace*>{&Config});
             root->Add(new Node("Target", {&Config}, "host"));
             return root;
         },
         true,
         Declaration + "<cfg:ostiv" + SchemaDeclarations +
             " xmlns:cfg=\"http://example.invalid/svc/config\"><cfg:Target>host</cfg:Target>\n</cfg:ostiv>\n"},
        {"a second namespace under a registered prefix is dropped", "writer-same-prefix.xml",
         [] {
             auto root = std::make_unique<Node>("Request", std::vector<xmlNamespace*>{&Service});
             root->Add(new Node("Data", {&Data, &OtherData}));
             return root;
         },
         false,
         Declaration + "<Request xmlns=\"http://example.invalid/svc\"" + SchemaDeclarations +
             "><Data xmlns:data=\"http://example.invalid/svc/data\"></Data>\n</Request>\n"},
        {"an element registering several namespaces declares them last to first", "writer-several.xml",
         [] {
             // Service is registered last and becomes the default. The other two follow in reverse
             // order, data and then cfg.
             return std::make_unique<Node>("Root", std::vector<xmlNamespace*>{&Config, &Data, &Service});
         },
         false,
         Declaration + "<Root xmlns=\"http://example.invalid/svc\"" + SchemaDeclarations +
             " xmlns:data=\"http://example.invalid/svc/data\" xmlns:cfg=\"http://example.invalid/svc/config\"></Root>\n"},
        {"a namespace whose prefix the document already declared is not declared again", "writer-schema-prefix.xml",
         [] {
             // The prefix xsd is already part of the schema declarations, so registering it adds
             // nothing.
             return std::make_unique<Node>("Root", std::vector<xmlNamespace*>{&xmlNamespace::Xsd, &Service});
         },
         false, Declaration + "<Root xmlns=\"http://example.invalid/svc\"" + SchemaDeclarations + "></Root>\n"},
    };
}

TEST(SoapXmlOutDocument, StartsWithTheDeclarationAlone)
{
    soapXmlOutDocument doc;
    EXPECT_EQ(TextOrNull(doc.GetText()), Declaration);
}

TEST(SoapXmlOutDocument, WritesNamespacesWhereTheyAreFirstNeeded)
{
    for (const auto& c : DocumentCases()) {
        auto root = c.build();
        std::string written = Written(*root, c.asMember);
        EXPECT_EQ(written, c.expected) << c.behaviour;
        ExpectWellFormed(c.artifact, written);
    }
}

// Proves the meaning of the prefixes, not just their spelling. The element Data reads back in the
// Service namespace, because a member's name belongs to its parent, and its rec children read back
// in that of Data.
TEST(SoapXmlOutDocument, WrittenNamespacesReadBackToTheSameUris)
{
    auto root = DocumentCases()[1].build();
    std::string written = Written(*root, false);
    soapXmlInDocument document(NeverNullTransfer<FixedString>(new FixedString(written)));
    document.Parse();
    auto* request = document._root;
    // Fatal on a mismatch, as the children are indexed right after.
    ASSERT_EQ(request->_children.Count(), 2);
    auto* data = request->_children[0];
    EXPECT_EQ(TextOrNull(request->_namespace->uri), TextOrNull(Service.uri));
    EXPECT_EQ(TextOrNull(data->_namespace->uri), TextOrNull(Service.uri));
    ASSERT_EQ(data->_children.Count(), 2);
    EXPECT_EQ(TextOrNull(data->_children[1]->_namespace->uri), TextOrNull(Data.uri));
    EXPECT_EQ(TextOrNull(data->_children[1]->_value), "2");
}

TEST(SoapXmlOutDocument, RegistersOnlyTheFirstNamespaceOfAPrefix)
{
    xmlNamespaceStackScopeWeak scope;
    scope.RegisterNamespace(NeverNull<xmlNamespace>(&Data));
    scope.RegisterNamespace(NeverNull<xmlNamespace>(&OtherData));
    EXPECT_EQ(scope.GetRegisteredCount(), 1);
    EXPECT_EQ(scope.GetOwnNamespace(), &Data);

    // With nothing registered there is no last namespace to return, so the call throws instead of
    // giving null.
    xmlNamespaceStackScopeWeak none;
    EXPECT_THROW(none.GetOwnNamespace(), IndexOutOfRangeException);
}

// The stack is driven by hand here, without Node, to show what each scope answers while another
// lies on top of it.
TEST(SoapXmlOutDocument, KnowsTheEnclosingElementsNamespace)
{
    soapXmlOutDocument doc;
    xmlNamespaceStackScopeWeak outer, inner;
    outer.RegisterNamespace(NeverNull<xmlNamespace>(&Config));
    outer.RegisterNamespace(NeverNull<xmlNamespace>(&Service));
    inner.RegisterNamespace(NeverNull<xmlNamespace>(&Data));

    doc.PushScope(NeverNull<xmlNamespaceStackScopeWeak>(&outer));
    EXPECT_TRUE(doc.GetParentNamespace().IsNull()) << "the root scope registers nothing";
    doc.SetDefaultNamespace(NeverNull<xmlNamespace>(&Service));
    // The inner scope sets no default of its own, so the lookup has to go on to the outer one. Its
    // parent is the last entry of the outer scope, Service and not Config.
    doc.PushScope(NeverNull<xmlNamespaceStackScopeWeak>(&inner));
    EXPECT_EQ(doc.GetParentNamespace().ptr(), &Service) << "the one registered last";
    EXPECT_EQ(doc.GetDefaultNamespace().ptr(), &Service) << "inherited from below";
    doc.SetUsedPrefix(CanBeNull<xmlNamespace>(&Data));
    EXPECT_EQ(doc.GetUsedPrefix().ptr(), &Data);
    doc.PopScope();
    EXPECT_EQ(inner._usedPrefix, nullptr) << "popping clears the used prefix";
    doc.PopScope();
    EXPECT_EQ(outer._defaultNamespace, nullptr) << "popping clears the default namespace";
    EXPECT_EQ(doc._scopeStack.Count(), 1);
}

// Before the first PushScope the setters have no effect and the getters give null, while the two
// calls that need a scope throw. The last check shows that none of this adds to the text.
TEST(SoapXmlOutDocument, EmptyStackIsHarmlessOrThrows)
{
    soapXmlOutDocument doc;
    doc.SetDefaultNamespace(NeverNull<xmlNamespace>(&Service));
    doc.SetUsedPrefix(CanBeNull<xmlNamespace>(&Service));
    EXPECT_TRUE(doc.GetDefaultNamespace().IsNull());
    EXPECT_TRUE(doc.GetUsedPrefix().IsNull());
    EXPECT_TRUE(doc.GetParentNamespace().IsNull());
    EXPECT_THROW(doc.PopScope(), IndexOutOfRangeException);
    EXPECT_THROW(doc.WriteNamespaceDeclarations(), IndexOutOfRangeException);
    EXPECT_EQ(TextOrNull(doc.GetText()), Declaration);
}

TEST(SoapXmlOutDocument, EncodesText)
{
    // One literal is split between \x1f and b, because a hexadecimal escape takes in as many hex
    // digits as follow and would swallow the b.
    struct
    {
        const char* behaviour;
        std::string text;
        std::string encoded;
    } cases[] = {
        {"the five markup characters", "\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {"control bytes are dropped", "\t\n\r", ""},
        {"every byte below 0x20 is dropped",
         std::string("a\x01\x1f"
                     "b"),
         "ab"},
        {"UTF-8 passes whole", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"DEL and high bytes are kept", "\x7f\xff", "\x7f\xff"},
        {"plain text", "plain text", "plain text"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        // Starts with old content, since EncodeText must replace the target and not append to it.
        FixedString out(std::string("stale text that must go"));
        soapXmlOutDocument::EncodeText(String(c.text), out);
        // An empty result still has to be a text and not null, and the same holds for a null input
        // further down.
        EXPECT_FALSE(out.IsNull()) << c.behaviour;
        EXPECT_EQ(TextOrNull(out), c.encoded) << c.behaviour;
    }
    FixedString fromNull;
    soapXmlOutDocument::EncodeText(String(), fromNull);
    EXPECT_FALSE(fromNull.IsNull());
    EXPECT_EQ(TextOrNull(fromNull), "");

    // The escaped text is safe as character data and inside either kind of quotes.
    std::string nasty = "<a href=\"x\">'&amp;'</a>]]>\x01";
    FixedString encoded;
    soapXmlOutDocument::EncodeText(String(nasty), encoded);
    // Puts the same escaped text between double quotes, between single quotes and into the
    // content, so one document covers the three places.
    std::string document =
        Declaration + "<t d=\"" + TextOrNull(encoded) + "\" s='" + TextOrNull(encoded) + "'>" + TextOrNull(encoded) + "</t>\n";
    ExpectWellFormed("writer-escaped-text.xml", document);
    soapXmlInDocument parsed(NeverNullTransfer<FixedString>(new FixedString(document)));
    parsed.Parse();
    // The closing 0x01 byte is dropped by the encoder, so the comparison leaves it out. The rest
    // must come back unchanged, including the &amp; that was already in the source text.
    std::string withoutControl = nasty.substr(0, nasty.size() - 1);
    EXPECT_EQ(TextOrNull(parsed._root->_value), withoutControl);
    EXPECT_EQ(TextOrNull(parsed._root->getValue(String("d"))), withoutControl);
    EXPECT_EQ(TextOrNull(parsed._root->getValue(String("s"))), withoutControl);
}

// Runs last in this program: every document any test saved must satisfy xmllint.
TEST(SoapXmlOutDocument, EverySavedDocumentIsWellFormed)
{
    // Saves the cases again, so the folder has documents even when this test runs alone.
    for (const auto& c : DocumentCases()) {
        auto root = c.build();
        Qorva::Test::SaveXmlArtifact(c.artifact, Written(*root, c.asMember));
    }
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(Qorva::Test::XmlArtifactFolder())) {
        // A name that begins with a dot is a document still being saved by another program.
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with("."))
            paths.push_back(entry.path().string());
    }
    // An empty list would let the check below pass without looking at any document.
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(Qorva::Test::XmllintProblems(paths), "");
}

} // namespace
} // namespace Qorva
