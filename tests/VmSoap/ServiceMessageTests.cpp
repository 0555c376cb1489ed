// The service's messages on the wire: the four requests the collector sends, wrapped in a
// SOAP envelope byte for byte, and the responses and faults it reads back.
#include <gtest/gtest.h>

#include <string>

#include "Support/SoapXmlDocuments.h"
#include "VmSoap/Ostiv_Body_soap.h"
#include "VmSoap/Ostiv_CollectorRunSessionData_ostivsrv.h"
#include "VmSoap/Ostiv_EndCollectorRunSession_ostivsrv.h"
#include "VmSoap/Ostiv_Envelope_soap.h"
#include "VmSoap/Ostiv_Fault_soap.h"
#include "VmSoap/Ostiv_GetCollectorInfoResponse_ostivsrv.h"
#include "VmSoap/Ostiv_InvalidCollectorRunSessionIdFaultFault_ostivsrv.h"
#include "VmSoap/Ostiv_NegotiateProtocolResponse_ostivsrv.h"
#include "VmSoap/Ostiv_NegotiateProtocol_ostivsrv.h"
#include "VmSoap/Ostiv_StartCollectorRunSession_ostivsrv.h"
#include "VmSoap/SoapXmlOstiv.h"
#include "VmSoap/soapXml_Ostiv_Any.h"

namespace Qorva {
namespace {

// Initialised with the file's other namespace-scope objects, so the call is made before the tests
// here run. Nothing reads the result, hence maybe_unused. The name "soap" is the one SaveAndLint
// is given further down.
[[maybe_unused]] bool const KeepDocuments = Test::KeepWrittenDocuments("soap");

using Test::ParsedXml;
using Test::ReadAs;
using Test::SaveAndLint;
using Test::WriteDocument;
using Test::Text;
using Test::WriteDocumentAs;

// Expected texts take the service and data URIs from the same constants the messages are built
// with. Only the envelope namespace is spelled out, in EnvelopeHead.
std::string Uri(xmlNamespace const& ns)
{
    return Text(ns.uri);
}

DateTime Utc(char const* text)
{
    DateTime t;
    t.SetFromXsdDateTime(StaticString(text));
    return t;
}

// The request wrapped the way a SOAP call sends it: an Envelope without Header whose Body
// refers to the request without owning it.
std::string RequestEnvelope(soapXmlElement& request)
{
    // The body is declared before the envelope that refers to it, so it is destroyed after it.
    Ostiv_Body_soap body;
    // The false keeps the lease from deleting the request. The callers pass a local variable of
    // their test, which must not be freed here.
    body.Any.Add(new CanBeNullLease<soapXmlElement>(&request, false));
    Ostiv_Envelope_soap envelope;
    envelope.Body.Set(&body, false);
    // The text has to be produced here, while body and envelope are still alive; the caller gets
    // only the finished string.
    return WriteDocument(envelope);
}

// Ends with Body still open, so a test appends the request element directly. The layout rule
// behind the expected texts shows here and in EnvelopeTail: a line break follows the XML
// declaration and an end tag, but not a start tag.
std::string const EnvelopeHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\""
                                  " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                                  " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><Body>";
std::string const EnvelopeTail = "</Body>\n</Envelope>\n";

// Starts with a blank so that it can directly follow an element name. As a default namespace it
// also covers the unprefixed child elements, which is why neither the requests nor the replies
// repeat it there.
std::string ServiceDefault()
{
    return " xmlns=\"" + Uri(SoapXmlOstiv::ostivsrv) + "\"";
}

// Pins three rules of the writer: repeated elements come out in the order they were added, an
// element without content is written as a start and end tag rather than self-closed, and text is
// escaped.
TEST(RequestEnvelopes, NegotiateProtocol)
{
    Ostiv_NegotiateProtocol_ostivsrv request;
    for (char const* version : {"1.0", "2.0"}) {
        auto* offered = new Ostiv_ProtocolVersionType_ostivsrv();
        offered->version = version;
        request.SupportedProtocol.Add(offered);
    }
    // The angle brackets and the ampersand are there for the escaping: "<beta> & co" has to arrive
    // as "&lt;beta&gt; &amp; co".
    request.client = "Linux Collector 2.1 <beta> & co";
    EXPECT_EQ(RequestEnvelope(request),
              EnvelopeHead + "<NegotiateProtocol" + ServiceDefault() +
                  "><SupportedProtocol version=\"1.0\"></SupportedProtocol>\n"
                  "<SupportedProtocol version=\"2.0\"></SupportedProtocol>\n"
                  "<client>Linux Collector 2.1 &lt;beta&gt; &amp; co</client>\n"
                  "</NegotiateProtocol>\n" +
                  EnvelopeTail);
}

TEST(RequestEnvelopes, StartCollectorRunSession)
{
    Ostiv_StartCollectorRunSession_ostivsrv request;
    auto* protocol = new Ostiv_ProtocolVersionType_ostivsrv();
    protocol->version = "2.0";
    // Here SupportedProtocol holds a single element, unlike the list in NegotiateProtocol. The
    // true hands the heap object over to the request, the opposite of the false used in
    // RequestEnvelope.
    request.SupportedProtocol.Set(protocol, true);
    request.Protocol = "2.0";
    // The timestamp is plain text in this message and goes out exactly as assigned, whereas the
    // run session data below formats a DateTime.
    request.Timestamp = "2024-01-05T10:20:30Z";
    request.CollectorId = "c-42";
    request.Signature = "c2lnbmF0dXJl";
    EXPECT_EQ(RequestEnvelope(request), EnvelopeHead + "<StartCollectorRunSession" + ServiceDefault() +
                                            "><SupportedProtocol version=\"2.0\"></SupportedProtocol>\n"
                                            "<Protocol>2.0</Protocol>\n"
                                            "<Timestamp>2024-01-05T10:20:30Z</Timestamp>\n"
                                            "<CollectorId>c-42</CollectorId>\n"
                                            "<Signature>c2lnbmF0dXJl</Signature>\n"
                                            "</StartCollectorRunSession>\n" +
                                            EnvelopeTail);
}

// The Data element belongs to the service namespace and stays unprefixed, but its content comes
// from the data namespace. The prefix is therefore declared once on Data and used by the elements
// below it, while their attributes carry no prefix.
TEST(RequestEnvelopes, CollectorRunSessionDataPrefixesTheDataNamespace)
{
    DateTime const ts = Utc("2024-01-05T10:20:30Z");
    Ostiv_CollectorRunSessionData_ostivsrv request;
    // The checkpoint is left unset on purpose of the expectation: it is still written, as 0.
    request.crsid = "s-1";
    auto* data = new Ostiv_OstivDataType_ostivdata();
    request.Data.Set(data, true);

    auto* trace = new Ostiv_TraceEventType_ostivdata();
    trace->ts = ts;
    trace->m = "started";
    data->Trace.Add(trace);
    auto* disk = new Ostiv_DiskPerformanceRecordType_ostivdata();
    disk->ts = ts;
    disk->dev = 3;
    // Measured values are written with one decimal, so 12.345 becomes "12.3". The disk values not
    // set here are not left out but written as "0.0".
    disk->ri = 12.345;
    data->d.Add(disk);
    auto* server = new Ostiv_ServerPerformanceRecordType_ostivdata();
    server->ts = ts;
    // The integer stays "1", while the 1024 assigned to fm on the next line is a measured value
    // and comes out as "1024.0".
    server->mac = 1;
    server->fm = 1024;
    server->cpu = 37.5;
    data->s.Add(server);
    auto* nic = new Ostiv_NetworkInterfacePerformanceRecordType_ostivdata();
    nic->ts = ts;
    nic->id = 2;
    nic->rx = 1.5;
    nic->tx = 0.5;
    data->n.Add(nic);
    // This record gets no timestamp, and the expected gvm element accordingly has no ts attribute.
    // The counter's name and value are written as attributes of Custom, not as child elements.
    auto* guest = new Ostiv_GuestVmUpdateType_ostivdata();
    guest->instanceUuid = "u-1";
    auto* counter = new Ostiv_KeyValueType_ostivdata();
    counter->name = "cpu";
    counter->value = "3";
    guest->Custom.Add(counter);
    data->gvm.Add(guest);

    std::string const text = RequestEnvelope(request);
    std::string const t = "ts=\"2024-01-05T10:20:30Z\"";
    EXPECT_EQ(text, EnvelopeHead + "<CollectorRunSessionData" + ServiceDefault() +
                        "><crsid>s-1</crsid>\n<checkpoint>0</checkpoint>\n"
                        "<Data xmlns:ostivdata=\"" + Uri(SoapXmlOstiv::ostivdata) + "\">"
                        "<ostivdata:Trace " + t + "><ostivdata:m>started</ostivdata:m>\n</ostivdata:Trace>\n"
                        "<ostivdata:d " + t + " dev=\"3\" ri=\"12.3\" wi=\"0.0\" rbps=\"0.0\" wbps=\"0.0\""
                        " rz=\"0.0\" wz=\"0.0\" rl=\"0.0\" wl=\"0.0\" qd=\"0.0\"></ostivdata:d>\n"
                        "<ostivdata:s " + t + " mac=\"1\" fm=\"1024.0\" cpu=\"37.5\"></ostivdata:s>\n"
                        "<ostivdata:n " + t + " id=\"2\" rx=\"1.5\" tx=\"0.5\"></ostivdata:n>\n"
                        "<ostivdata:gvm instanceUuid=\"u-1\"><ostivdata:Custom name=\"cpu\" value=\"3\">"
                        "</ostivdata:Custom>\n</ostivdata:gvm>\n"
                        "</Data>\n</CollectorRunSessionData>\n" +
                        EnvelopeTail);
    // Receives the very text compared above. Because that comparison is an EXPECT, the document is
    // handed over even when it differs, which helps to see what was written.
    SaveAndLint("soap", "request-envelope.xml", text);
}

TEST(RequestEnvelopes, EndCollectorRunSessionWritesUserClosedOnlyWhenTrue)
{
    for (bool userClosed : {false, true}) {
        // A new request for each pass, so that nothing from the false pass can carry over into the
        // true one. False has to leave the attribute out altogether instead of writing
        // UserClosed="false".
        Ostiv_EndCollectorRunSession_ostivsrv request;
        request.UserClosed = userClosed;
        request.crsid = "s-1";
        EXPECT_EQ(RequestEnvelope(request), EnvelopeHead + "<EndCollectorRunSession" + ServiceDefault() +
                                                (userClosed ? " UserClosed=\"true\"" : "") +
                                                "><crsid>s-1</crsid>\n</EndCollectorRunSession>\n" + EnvelopeTail);
    }
}

// ------------------------------------------------------------------------------- replies

std::string Reply(std::string const& body, std::string const& header = "")
{
    // Replies use a soap prefix where the requests use a default namespace, so reading is tested
    // against a different spelling of the same envelope. The header text is inserted as it stands;
    // when it is empty there is no Header element.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + Uri(SoapXmlOstiv::soap) +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" + header + "<soap:Body>" + body +
           "</soap:Body></soap:Envelope>";
}

// Gives null for a missing Body, an empty one, or a first element of another type, so one
// ASSERT_NE covers the three cases. The pointer leads into the envelope and is good only as long
// as the envelope lives.
template <class T> T* FirstBodyElement(Ostiv_Envelope_soap& envelope)
{
    if (envelope.Body.IsNull() || envelope.Body->Any.Count() == 0)
        return nullptr;
    return dynamic_cast<T*>(envelope.Body->Any[0]->ptr());
}

TEST(Replies, NegotiateProtocolResponseWithAHeader)
{
    ParsedXml parsed(Reply("<NegotiateProtocolResponse" + ServiceDefault() +
                               "><UseProtocol version=\"2.0\"/><Redirect>https://elsewhere/</Redirect>"
                               "<server>ostiv-7</server></NegotiateProtocolResponse>",
                           "<soap:Header><Trace xmlns=\"urn:elsewhere\">1</Trace></soap:Header>"));
    auto envelope = ReadAs<Ostiv_Envelope_soap>(parsed);
    // The header's element comes from a namespace foreign to the service. It must be kept as one
    // entry and must not disturb the reading of the Body.
    ASSERT_FALSE(envelope->Header.IsNull());
    EXPECT_EQ(envelope->Header->Any.Count(), 1);
    auto* response = FirstBodyElement<Ostiv_NegotiateProtocolResponse_ostivsrv>(*envelope);
    // ASSERT rather than EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(response, nullptr);
    ASSERT_FALSE(response->UseProtocol.IsNull());
    EXPECT_EQ(Text(response->UseProtocol->version), "2.0");
    EXPECT_EQ(Text(response->Redirect), "https://elsewhere/");
    EXPECT_EQ(Text(response->server), "ostiv-7");
}

TEST(Replies, GetCollectorInfoResponseKeepsItsListInOrder)
{
    ParsedXml parsed(Reply("<GetCollectorInfoResponse" + ServiceDefault() +
                           "><CollectorInfo version=\"1.0\" collectorPlatform=\"linux\" experimental=\"false\"/>"
                           "<CollectorInfo version=\"1.1\" collectorPlatform=\"linux\" experimental=\"true\"/>"
                           "<CollectorInfo version=\"2.0\" collectorPlatform=\"solaris\" experimental=\"false\"/>"
                           "<latest>false</latest><experimental>true</experimental>"
                           "<downloadUrl>https://example.invalid/get</downloadUrl></GetCollectorInfoResponse>"));
    auto envelope = ReadAs<Ostiv_Envelope_soap>(parsed);
    auto* response = FirstBodyElement<Ostiv_GetCollectorInfoResponse_ostivsrv>(*envelope);
    ASSERT_NE(response, nullptr);
    // The exact count is asserted first because the loop and the checks after it index up to 2.
    ASSERT_EQ(response->CollectorInfo.Count(), 3);
    char const* versions[] = {"1.0", "1.1", "2.0"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Text(response->CollectorInfo[i]->version), versions[i]);
    // Only the second entry is experimental and only the third is for solaris, so attributes
    // attached to the wrong entry would show. The response has an experimental flag of its own,
    // checked separately below.
    EXPECT_TRUE(response->CollectorInfo[1]->experimental);
    EXPECT_EQ(Text(response->CollectorInfo[2]->collectorPlatform), "solaris");
    EXPECT_FALSE(response->latest);
    EXPECT_TRUE(response->experimental);
    EXPECT_EQ(Text(response->downloadUrl), "https://example.invalid/get");
}

TEST(Replies, FaultWithTheServiceFaultInItsDetail)
{
    ParsedXml parsed(Reply("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Session expired</faultstring>"
                           "<detail><InvalidCollectorRunSessionIdFaultFault" + ServiceDefault() +
                           "><Message>gone</Message><CorrelationID>c-9</CorrelationID>"
                           "</InvalidCollectorRunSessionIdFaultFault></detail></soap:Fault>"));
    auto envelope = ReadAs<Ostiv_Envelope_soap>(parsed);
    auto* fault = FirstBodyElement<Ostiv_Fault_soap>(*envelope);
    ASSERT_NE(fault, nullptr);
    // The tag name is the local name without the soap prefix of the document. The faultcode is
    // different: it is element text, and its "soap:" is kept as read.
    EXPECT_EQ(Text(fault->GetTagName()), "Fault");
    EXPECT_EQ(Text(fault->faultcode), "soap:Server");
    EXPECT_EQ(Text(fault->faultstring), "Session expired");
    // The reply has no faultactor, and a missing text element reads as an empty string.
    EXPECT_TRUE(fault->faultactor.empty());
    ASSERT_FALSE(fault->detail.IsNull());
    ASSERT_EQ(fault->detail->Any.Count(), 1);
    // The detail holds elements of any type, so the cast proves that the reader created the
    // concrete fault class for the service's element rather than a general one.
    auto* cause = dynamic_cast<Ostiv_InvalidCollectorRunSessionIdFaultFault_ostivsrv*>(fault->detail->Any[0]->ptr());
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(Text(cause->Message), "gone");
    EXPECT_EQ(Text(cause->CorrelationID), "c-9");
}

} // namespace
} // namespace Qorva
