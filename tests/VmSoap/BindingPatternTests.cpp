// The generated binding's common pattern: the type factory over every namespace and name,
// open content, absent members, and the member-order rule of reading.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "Support/SoapXmlDocuments.h"
#include "VmSoap/Ostiv_Body_soap.h"
#include "VmSoap/Ostiv_CollectorRunSessionDataResponse_ostivsrv.h"
#include "VmSoap/Ostiv_CollectorRunSessionData_ostivsrv.h"
#include "VmSoap/Ostiv_CollectorVersionType_ostivsrv.h"
#include "VmSoap/Ostiv_DiscoveryCompleteType_ostivdata.h"
#include "VmSoap/Ostiv_DiskPerformanceRecordType_ostivdata.h"
#include "VmSoap/Ostiv_DiskType_ostivdata.h"
#include "VmSoap/Ostiv_EndCollectorRunSessionResponse_ostivsrv.h"
#include "VmSoap/Ostiv_EndCollectorRunSession_ostivsrv.h"
#include "VmSoap/Ostiv_Envelope_soap.h"
#include "VmSoap/Ostiv_Fault_soap.h"
#include "VmSoap/Ostiv_FeatureToggleType_ostivmeta.h"
#include "VmSoap/Ostiv_GetCollectorInfoResponse_ostivsrv.h"
#include "VmSoap/Ostiv_GetCollectorInfo_ostivsrv.h"
#include "VmSoap/Ostiv_GuestVmType_ostivdata.h"
#include "VmSoap/Ostiv_GuestVmUpdateType_ostivdata.h"
#include "VmSoap/Ostiv_Header_soap.h"
#include "VmSoap/Ostiv_IgnoreDevice_ostivconfig.h"
#include "VmSoap/Ostiv_InstalledAppType_ostivdata.h"
#include "VmSoap/Ostiv_InvalidCollectorRunSessionIdFaultFault_ostivsrv.h"
#include "VmSoap/Ostiv_KeyValueType_ostivdata.h"
#include "VmSoap/Ostiv_MachineRelabel_ostivconfig.h"
#include "VmSoap/Ostiv_MetaKeyValue_ostivmeta.h"
#include "VmSoap/Ostiv_NegotiateProtocolResponse_ostivsrv.h"
#include "VmSoap/Ostiv_NegotiateProtocol_ostivsrv.h"
#include "VmSoap/Ostiv_NetworkInterfacePerformanceRecordType_ostivdata.h"
#include "VmSoap/Ostiv_NetworkInterfaceType_ostivdata.h"
#include "VmSoap/Ostiv_ObsoleteProtocolFaultFault_ostivsrv.h"
#include "VmSoap/Ostiv_OstivCollectorConfig_ostivconfig.h"
#include "VmSoap/Ostiv_OstivDataType_ostivdata.h"
#include "VmSoap/Ostiv_OstivMetaTagType_ostivmeta.h"
#include "VmSoap/Ostiv_OstivMetaTag_ostivmeta.h"
#include "VmSoap/Ostiv_PerformanceRecordBaseType_ostivdata.h"
#include "VmSoap/Ostiv_ProtocolVersionType_ostivsrv.h"
#include "VmSoap/Ostiv_RunningProcessType_ostivdata.h"
#include "VmSoap/Ostiv_RuntimeFaultFault_ostivsrv.h"
#include "VmSoap/Ostiv_ServerPerformanceRecordType_ostivdata.h"
#include "VmSoap/Ostiv_ServerType_ostivdata.h"
#include "VmSoap/Ostiv_SessionSettings_ostivconfig.h"
#include "VmSoap/Ostiv_SpecialFile_ostivconfig.h"
#include "VmSoap/Ostiv_StartCollectorRunSessionResponse_ostivsrv.h"
#include "VmSoap/Ostiv_StartCollectorRunSession_ostivsrv.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"
#include "VmSoap/Ostiv_TraceEventType_ostivdata.h"
#include "VmSoap/Ostiv_detail_soap.h"
#include "VmSoap/Ostiv_encodingStyle_soap.h"
#include "VmSoap/Ostiv_ostiv_ostivconfig.h"
#include "VmSoap/SoapXmlOstiv.h"
#include "VmSoap/soapXml_Ostiv_Any.h"

namespace Qorva {
namespace {

// The initialiser is run for its call, during static initialisation of the test program; the
// resulting value is not read here, so the attribute keeps the compiler from warning about it.
[[maybe_unused]] bool const KeepDocuments = Test::KeepWrittenDocuments("xml");

using Test::ParsedXml;
using Test::ReadAs;
using Test::Text;
using Test::WriteDocument;

// Turns the namespace's URI into a std::string, so that the tests can join it into XML literals
// and compare it by content.
std::string Uri(xmlNamespace const& ns)
{
    return Text(ns.uri);
}

// Parses an empty element with the prefix n bound to the given URI and returns what the factory
// makes of it, or null. Make("urn:x", "Fault") parses <n:Fault xmlns:n="urn:x"/>. Both arguments
// go into the markup unescaped, so they must be free of XML special characters.
std::unique_ptr<soapXmlElement> Make(std::string const& uri, std::string const& name)
{
    ParsedXml parsed("<n:" + name + " xmlns:n=\"" + uri + "\"/>");
    // Release hands the object over to the unique_ptr, which then owns it. The parsed document is
    // destroyed on return, so callers look only at the object's type, tag name and namespace, not
    // at its source element.
    return std::unique_ptr<soapXmlElement>(soapXml_Ostiv_Any::ParseAny(parsed.RootRef()).Release());
}

struct FactoryCase
{
    // Held as a pointer because the factory test compares namespaces by identity, not by URI text.
    xmlNamespace* ns;
    char const* name;
    // A type_info cannot be copied, so the row keeps its address; the object that typeid refers to
    // lives until the program ends.
    std::type_info const* type;
};

// One spelling yields the namespace, the XML name and the expected class, so the three cannot
// drift apart. ROW(soap, Fault) becomes FactoryCase{&SoapXmlOstiv::soap, "Fault",
// &typeid(Ostiv_Fault_soap)}. It relies on classes being named Ostiv_, name, underscore, prefix; a
// misspelt row does not compile.
#define ROW(prefix, name) FactoryCase{&SoapXmlOstiv::prefix, #name, &typeid(Ostiv_##name##_##prefix)}

// The table is kept by hand. A generated class that gets no row here is not checked by the factory
// test, so a new type needs its include and its row together.
FactoryCase const Registered[] = {
    ROW(soap, Envelope), ROW(soap, Header), ROW(soap, Body), ROW(soap, Fault), ROW(soap, detail),
    ROW(soap, encodingStyle),
    ROW(ostivsrv, ProtocolVersionType), ROW(ostivsrv, CollectorVersionType), ROW(ostivsrv, NegotiateProtocol),
    ROW(ostivsrv, NegotiateProtocolResponse), ROW(ostivsrv, StartCollectorRunSession),
    ROW(ostivsrv, StartCollectorRunSessionResponse), ROW(ostivsrv, EndCollectorRunSession),
    ROW(ostivsrv, EndCollectorRunSessionResponse), ROW(ostivsrv, CollectorRunSessionData),
    ROW(ostivsrv, CollectorRunSessionDataResponse), ROW(ostivsrv, GetCollectorInfo),
    ROW(ostivsrv, GetCollectorInfoResponse), ROW(ostivsrv, RuntimeFaultFault),
    ROW(ostivsrv, ObsoleteProtocolFaultFault), ROW(ostivsrv, InvalidCollectorRunSessionIdFaultFault),
    ROW(ostivdata, KeyValueType), ROW(ostivdata, NetworkInterfaceType), ROW(ostivdata, GuestVmUpdateType),
    ROW(ostivdata, GuestVmType), ROW(ostivdata, RunningProcessType), ROW(ostivdata, InstalledAppType),
    ROW(ostivdata, DiskType), ROW(ostivdata, ServerType), ROW(ostivdata, DiscoveryCompleteType),
    ROW(ostivdata, PerformanceRecordBaseType), ROW(ostivdata, DiskPerformanceRecordType),
    ROW(ostivdata, ServerPerformanceRecordType), ROW(ostivdata, NetworkInterfacePerformanceRecordType),
    ROW(ostivdata, TraceEventType), ROW(ostivdata, OstivDataType),
    ROW(ostivmeta, FeatureToggleType), ROW(ostivmeta, MetaKeyValue), ROW(ostivmeta, OstivMetaTagType),
    ROW(ostivmeta, OstivMetaTag),
    ROW(ostivconfig, OstivCollectorConfig), ROW(ostivconfig, SessionSettings), ROW(ostivconfig, IgnoreDevice),
    ROW(ostivconfig, MachineRelabel), ROW(ostivconfig, SpecialFile), ROW(ostivconfig, Target),
    ROW(ostivconfig, ostiv),
};

#undef ROW

TEST(Namespaces, ShareTheOneServiceUriAndKeepTheirPrefixes)
{
    std::string const service = SoapXmlOstiv::ServiceNamespaceUri;
    // With a start position of 0, rfind can match only at the very beginning, so this is a
    // starts-with check: it returns 0 on a match and npos otherwise.
    EXPECT_EQ(service.rfind("http://", 0), 0u);
    struct Case
    {
        xmlNamespace const* ns;
        std::string uri;
        char const* prefix;
    };
    // The service namespaces differ only in what follows the shared URI. That ending need not
    // equal the prefix: ostivsrv goes with /ostivsvr and ostivdata with /ostiv, so neither can be
    // derived from the other.
    Case const cases[] = {
        {&SoapXmlOstiv::soap, "http://schemas.xmlsoap.org/soap/envelope/", "soap"},
        {&SoapXmlOstiv::ostivsrv, service + "/ostivsvr", "ostivsrv"},
        {&SoapXmlOstiv::ostivdata, service + "/ostiv", "ostivdata"},
        {&SoapXmlOstiv::ostivmeta, service + "/ostivmeta", "ostivmeta"},
        {&SoapXmlOstiv::ostivconfig, service + "/Collector/Config.xsd", "ostivconfig"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(Uri(*c.ns), c.uri);
        EXPECT_EQ(Text(c.ns->prefix), c.prefix);
    }
}

TEST(TypeFactory, MakesTheRegisteredClassForEveryNamespaceAndName)
{
    for (FactoryCase const& c : Registered) {
        std::unique_ptr<soapXmlElement> made = Make(Uri(*c.ns), c.name);
        // The assertion leaves the test at the first name the factory does not know, because the
        // lines below dereference the pointer.
        ASSERT_NE(made, nullptr) << c.name;
        // Applied to a dereferenced polymorphic object, typeid gives the dynamic type, and the
        // match must be exact: a class derived from the expected one would fail, where a
        // dynamic_cast would let it pass.
        EXPECT_EQ(typeid(*made), *c.type) << c.name;
        EXPECT_EQ(Text(made->GetTagName()), c.name);
        // This compares addresses: the object must refer to the very namespace object in
        // SoapXmlOstiv, and an equal copy would not do.
        EXPECT_EQ(made->GetOwnNamespace(), c.ns) << c.name;
    }
}

TEST(TypeFactory, AnswersNullOrAStringLeafOutsideTheTables)
{
    struct Case
    {
        std::string xml;
        // True when the factory must answer with a plain string element, false when it must answer
        // null.
        bool stringLeaf;
    };
    std::string const srv = Uri(SoapXmlOstiv::ostivsrv);
    // Lookup needs namespace and name together: Fault is registered under soap, yet asking for it
    // under ostivsrv gives null. In the XML Schema namespace the name is not looked up in that
    // way, as the made-up name "anything" gives a string element just as "int" does.
    Case const cases[] = {
        {"<n:Fault xmlns:n=\"" + srv + "\"/>", false},                          // a name of another namespace
        {"<n:NoSuchType xmlns:n=\"" + Uri(SoapXmlOstiv::soap) + "\"/>", false}, // unknown name
        {"<n:Envelope xmlns:n=\"urn:elsewhere\"/>", false},                     // unknown namespace
        {"<Envelope/>", false},                                                  // no namespace at all
        {"<n:envelope xmlns:n=\"" + Uri(SoapXmlOstiv::soap) + "\"/>", false},   // names are case-sensitive
        {"<n:anything xmlns:n=\"http://www.w3.org/2001/XMLSchema\"/>", true},
        {"<n:int xmlns:n=\"http://www.w3.org/2001/XMLSchema\"/>", true},
    };
    for (Case const& c : cases) {
        ParsedXml parsed(c.xml);
        std::unique_ptr<soapXmlElement> made(soapXml_Ostiv_Any::ParseAny(parsed.RootRef()).Release());
        if (c.stringLeaf) {
            ASSERT_NE(made, nullptr) << c.xml;
            // An exact type check, so that a generated class derived from the string element would
            // not count as the plain leaf.
            EXPECT_EQ(typeid(*made), typeid(soapXmlElementString)) << c.xml;
        } else {
            EXPECT_EQ(made, nullptr) << c.xml;
        }
    }
}

TEST(TypeFactory, EncodingStyleIsAStringLeafThatEscapesItsText)
{
    std::string const soap = Uri(SoapXmlOstiv::soap);
    ParsedXml parsed("<s:encodingStyle xmlns:s=\"" + soap + "\">a &amp; &lt;b&gt;</s:encodingStyle>");
    std::unique_ptr<soapXmlElement> made(soapXml_Ostiv_Any::ParseAny(parsed.RootRef()).Release());
    auto* style = dynamic_cast<Ostiv_encodingStyle_soap*>(made.get());
    ASSERT_NE(style, nullptr);
    // The text is read by this explicit call on the object the factory made, and the value is
    // checked only after it.
    style->FromXml(parsed.RootRef());
    // The entities are decoded on reading, so value holds the plain characters; the writer below
    // has to turn them back into &amp;, &lt; and &gt; or the output would not be well-formed.
    EXPECT_EQ(Text(style->value), "a & <b>");
    // The source prefix s is not kept. The root is written under its own namespace as the default
    // one, followed by the xsd and xsi declarations.
    EXPECT_EQ(WriteDocument(*style), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<encodingStyle xmlns=\"" + soap +
                                         "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                                         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                                         "a &amp; &lt;b&gt;</encodingStyle>\n");
}

TEST(TypeFactory, ResolvesAnXsiTypeThroughTheElementsNamespaces)
{
    std::string const data = Uri(SoapXmlOstiv::ostivdata);
    {
        // The prefix d is declared on the parent e and used on the child v, so resolving the type
        // has to search the enclosing elements too. The element's own name v plays no part in the
        // choice.
        ParsedXml parsed("<e xmlns:d=\"" + data + "\"><v type=\"d:DiskType\"/></e>");
        std::unique_ptr<soapXmlElement> made(
            soapXmlAnyType::ParseByXsiType(NeverNull<soapXmlInDocument::xmlElement>(parsed.Root()->GetChild(0)))
                .Release());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made), typeid(Ostiv_DiskType_ostivdata));
    }
    {
        // Without a prefix the element's own namespace is taken.
        ParsedXml parsed("<e xmlns=\"" + data + "\" type=\"ServerType\"/>");
        std::unique_ptr<soapXmlElement> made(soapXmlAnyType::ParseByXsiType(parsed.RootRef()).Release());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made), typeid(Ostiv_ServerType_ostivdata));
    }
    {
        // No element declares the prefix q. That is reported by an exception, unlike an unknown
        // element name, for which the factory answers null.
        ParsedXml parsed("<e type=\"q:DiskType\"/>");
        EXPECT_THROW(soapXmlAnyType::ParseByXsiType(parsed.RootRef()), soapXmlInDocument::soapXmlInException);
    }
}

TEST(OpenContent, KeepsUnknownElementsAsAnyObjectsInDocumentOrder)
{
    std::string const srv = Uri(SoapXmlOstiv::ostivsrv);
    // The body holds one element that no table knows and one registered element, in that order, so
    // both ways of filling Any show up in a single read.
    ParsedXml parsed("<soap:Envelope xmlns:soap=\"" + Uri(SoapXmlOstiv::soap) +
                     "\"><soap:Body><Mystery xmlns=\"urn:elsewhere\"/>"
                     "<StartCollectorRunSessionResponse xmlns=\"" + srv +
                     "\"><crsid>r-1</crsid></StartCollectorRunSessionResponse></soap:Body></soap:Envelope>");
    auto envelope = ReadAs<Ostiv_Envelope_soap>(parsed);
    // A header missing from the document leaves the member null and does not stop Body from being
    // read.
    EXPECT_TRUE(envelope->Header.IsNull());
    ASSERT_FALSE(envelope->Body.IsNull());
    // The list holds pointers to leases, and each lease in turn points to its element, hence the
    // two steps any[i]->ptr() below.
    List<CanBeNullLease<soapXmlElement>>& any = envelope->Body->Any;
    // The count is asserted because the lines below index both entries.
    ASSERT_EQ(any.Count(), 2);
    // When ParseAny is called directly, an unknown namespace gives null; reading open content puts
    // a soapXml_Ostiv_Any in that place, so the element is kept and the positions of its
    // neighbours stay right.
    EXPECT_EQ(typeid(*any[0]->ptr()), typeid(soapXml_Ostiv_Any));
    // The generic object reports no tag name; the element's name has to be taken from its raw XML.
    EXPECT_TRUE(any[0]->ptr()->GetTagName().empty());
    String raw;
    any[0]->ptr()->GetRawSourceXml(raw);
    EXPECT_EQ(Text(raw), "<Mystery xmlns=\"urn:elsewhere\"/>");
    // The registered neighbour arrives as its generated class with its members already read, as
    // crsid shows; no separate FromXml call is needed here.
    auto* response = dynamic_cast<Ostiv_StartCollectorRunSessionResponse_ostivsrv*>(any[1]->ptr());
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(Text(response->crsid), "r-1");
}

// A holder may refer to an element it does not own: writing uses it, destroying leaves it.
TEST(OpenContent, WritesBorrowedElementsUnderTheirOwnNameAndNamespace)
{
    // Declared outside the inner block so that it outlives the body that borrows it. It lives on
    // the stack, so a lease that tried to delete it would corrupt memory.
    Ostiv_EndCollectorRunSessionResponse_ostivsrv response;
    {
        Ostiv_Body_soap body;
        // The second argument, false, marks the element as borrowed, not owned by the lease.
        body.Any.Add(new CanBeNullLease<soapXmlElement>(&response, false));
        // An empty lease is a legal entry: the writer has to skip it without dereferencing it, and
        // the expected text below holds nothing for it.
        body.Any.Add(new CanBeNullLease<soapXmlElement>());
        // The child carries its own default namespace declaration, which overrides the one on
        // Body, so neither element needs a prefix.
        EXPECT_EQ(WriteDocument(body), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Body xmlns=\"" +
                                           Uri(SoapXmlOstiv::soap) +
                                           "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                                           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                                           "<EndCollectorRunSessionResponse xmlns=\"" +
                                           Uri(SoapXmlOstiv::ostivsrv) +
                                           "\"></EndCollectorRunSessionResponse>\n</Body>\n");
    }
    // Read after the body and its leases are gone, so this checks that the borrowed element
    // survived them.
    EXPECT_EQ(Text(response.GetTagName()), "EndCollectorRunSessionResponse");
}

// Absent required complex members are written as an empty element with the containing
// type's prefix, even where that namespace is the default (declared on the element itself,
// so the document stays well-formed); optional ones are left out.
TEST(AbsentMembers, RequiredComplexMembersAreWrittenEmptyAndPrefixed)
{
    std::string const head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    std::string const decls = " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    // Nothing is set, so the result shows both rules: the required Body appears as an empty
    // prefixed element, while the optional Header leaves no trace.
    Ostiv_Envelope_soap envelope;
    EXPECT_EQ(WriteDocument(envelope),
              head + "<Envelope xmlns=\"" + Uri(SoapXmlOstiv::soap) + "\"" + decls + "><soap:Body xmlns:soap=\"" + Uri(SoapXmlOstiv::soap) + "\"/>\n</Envelope>\n");

    // Only the complex member UseProtocol takes the prefixed, self-closing form. The string
    // members Redirect and server are written without a prefix as an opening and a closing tag,
    // even when empty.
    Ostiv_NegotiateProtocolResponse_ostivsrv response;
    EXPECT_EQ(WriteDocument(response), head + "<NegotiateProtocolResponse xmlns=\"" + Uri(SoapXmlOstiv::ostivsrv) +
                                           "\"" + decls +
                                           "><ostivsrv:UseProtocol xmlns:ostivsrv=\"" + Uri(SoapXmlOstiv::ostivsrv) +
                                           "\"/>\n<Redirect></Redirect>\n<server></server>\n"
                                           "</NegotiateProtocolResponse>\n");

    // Both members written here are strings, so no prefixed element appears.
    Ostiv_Fault_soap fault;
    EXPECT_EQ(WriteDocument(fault), head + "<Fault xmlns=\"" + Uri(SoapXmlOstiv::soap) + "\"" + decls +
                                        "><faultcode></faultcode>\n<faultstring></faultstring>\n</Fault>\n");
}

// Reading walks the members in order with one index: a missing member is skipped, a list
// takes consecutive children, and the first child that fits no later member ends it.
TEST(MemberOrder, ReadingFollowsTheFixedOrder)
{
    std::string const srv = Uri(SoapXmlOstiv::ostivsrv);
    // An empty redirect or server means that the member was not read, since an absent string stays
    // empty; useProtocol tells whether the complex member became non-null.
    struct Case
    {
        char const* what;
        std::string children;
        char const* redirect;
        char const* server;
        bool useProtocol;
    };
    // The index moves only when a child matches. Out of order: child 0 is server, so UseProtocol
    // and Redirect are passed over, server takes it, and no member is left for the Redirect at
    // child 1. Unknown child: Redirect takes child 0, then the index rests on extra, so the server
    // at child 2 is never reached. The foreign Redirect blocks child 0 in the same way, and
    // everything stays empty.
    Case const cases[] = {
        {"all in order", "<UseProtocol version=\"2\"/><Redirect>r</Redirect><server>s</server>", "r", "s", true},
        {"first missing, later ones read", "<Redirect>r</Redirect><server>s</server>", "r", "s", false},
        {"out of order ends the reading", "<server>s</server><Redirect>r</Redirect>", "", "s", false},
        {"unknown child ends the reading", "<Redirect>r</Redirect><extra/><server>s</server>", "r", "", false},
        {"foreign namespace does not match",
         "<Redirect xmlns=\"urn:elsewhere\">r</Redirect><server>s</server>", "", "", false},
    };
    for (Case const& c : cases) {
        // The children inherit this default namespace and so match the members, except where a
        // case overrides it with its own xmlns.
        ParsedXml parsed("<NegotiateProtocolResponse xmlns=\"" + srv + "\">" + c.children +
                         "</NegotiateProtocolResponse>");
        auto response = ReadAs<Ostiv_NegotiateProtocolResponse_ostivsrv>(parsed);
        EXPECT_EQ(Text(response->Redirect), c.redirect) << c.what;
        EXPECT_EQ(Text(response->server), c.server) << c.what;
        EXPECT_EQ(!response->UseProtocol.IsNull(), c.useProtocol) << c.what;
    }

    // A list stops at the first child of another name; later children of its name are not taken.
    ParsedXml list("<GetCollectorInfoResponse xmlns=\"" + srv +
                   "\"><CollectorInfo version=\"1\"/><CollectorInfo version=\"2\"/><latest>true</latest>"
                   "<CollectorInfo version=\"3\"/></GetCollectorInfoResponse>");
    auto info = ReadAs<Ostiv_GetCollectorInfoResponse_ostivsrv>(list);
    // Asserted, because the next line reads entry 1.
    ASSERT_EQ(info->CollectorInfo.Count(), 2);
    // The second entry carries version 2, so the list keeps document order.
    EXPECT_EQ(Text(info->CollectorInfo[1]->version), "2");
    // The member after the list is still read, which shows that the list left the index on the
    // first child it could not take.
    EXPECT_TRUE(info->latest);
}

} // namespace
} // namespace Qorva
