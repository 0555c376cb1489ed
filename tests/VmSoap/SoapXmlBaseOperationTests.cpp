// A SOAP call end to end over HTTPS against a loopback stand-in of the web service: the
// outcome of every kind of reply, the log lines, the trace with its password masking and the
// request dump file.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Core/Framework/StaticState.h"
#include "Core/Net/NetTestSupport.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Support/PeerProcess.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "VmSoap/Ostiv_Operation_NegotiateProtocol_ostivsrv.h"
#include "VmSoap/Ostiv_ProtocolVersionType_ostivsrv.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"
#include "VmSoap/SoapStandIn.h"
#include "VmSoap/SoapXmlBaseOperation.h"

namespace Qorva::SoapTest {
namespace {

using Qorva::Test::Text;

// ------------------------------------------------------------------ masking

TEST(PasswordMasking, EveryPasswordElementIsHiddenWhateverItsSpelling)
{
    // One masking case: the input text, the text expected back and the expected return value. Both
    // are checked, since a text that could not be masked completely still yields output.
    struct Case
    {
        char const* name;
        std::string text;
        std::string masked;
        // False only in the row whose password element has no end tag.
        bool complete;
    };
    // The whole content of a password element becomes one "notshown", while prefix, attributes and
    // the spelling of both tags stay. An empty pair gets the word too; a self-closing element
    // stays as it is. In the nested row the inner end tag does not end the outer element:
    // "<Password>a</Password>b" is replaced as one piece, and "<c>d</c>" after it survives. In the
    // unclosed row the output stops right after "notshown", so even "</a>" is dropped, and the
    // result is false.
    Case const rows[] = {
        {"nothing to hide", "<a><b>x</b></a>", "<a><b>x</b></a>", true},
        {"capitalised", "<a><Password>s3cret</Password></a>", "<a><Password>notshown</Password></a>", true},
        {"lower case", "<password>s3cret</password>", "<password>notshown</password>", true},
        {"upper case", "<PASSWORD>s3cret</PASSWORD>", "<PASSWORD>notshown</PASSWORD>", true},
        {"capitalised before lower case", "<Password>one</Password><x/><password>two</password>",
         "<Password>notshown</Password><x/><password>notshown</password>", true},
        {"namespace prefix", "<c:Password xmlns:c=\"urn:c\">s3cret</c:Password>",
         "<c:Password xmlns:c=\"urn:c\">notshown</c:Password>", true},
        {"attributes and a blank in the end tag", "<Password xsi:type=\"xsd:string\">s3cret</Password >",
         "<Password xsi:type=\"xsd:string\">notshown</Password >", true},
        {"other password members", "<ServicePassword>a</ServicePassword><suPasword>b</suPasword>",
         "<ServicePassword>notshown</ServicePassword><suPasword>notshown</suPasword>", true},
        {"empty and self-closing", "<Password></Password><Password/>", "<Password>notshown</Password><Password/>",
         true},
        {"nested of the same name", "<Password><Password>a</Password>b</Password><c>d</c>",
         "<Password>notshown</Password><c>d</c>", true},
        {"never closed", "<a><Password>s3cret</a>", "<a><Password>notshown", false},
        {"declaration and comment left alone", "<?xml version=\"1.0\"?><!-- note --><a>x</a>",
         "<?xml version=\"1.0\"?><!-- note --><a>x</a>", true},
    };
    for (Case const& row : rows) {
        SCOPED_TRACE(row.name);
        String masked;
        EXPECT_EQ(soapXmlBaseOperation::MaskPasswords(String(row.text), masked), row.complete);
        EXPECT_EQ(Text(masked), row.masked);
    }
}

// ------------------------------------------------------------------ calls over HTTPS

class SoapCallTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, but the rows of a table share this object,
    // which is why the loops call ClearLog themselves.
    NetTest::NetState state;

    // The trace switch lives in the process-wide StaticState and outlasts a test. Some tests below
    // turn it on and do not reset it, so each test has to start by turning it off.
    void SetUp() override { StaticState::Instance()->_soapTrace = false; }

    std::vector<std::string> Texts()
    {
        state.Logged("");
        return state.Trace().Texts();
    }
    bool Logged(std::string const& part) { return state.Logged(part); }
    // The lines in the order they were written, as one text.
    std::string Log()
    {
        // Joining the lines lets a search text span several of them, as the envelopes passed
        // through AsLogged do.
        std::string all;
        for (std::string const& line : Texts())
            all += line + "\n";
        return all;
    }
};

// A text as a log line shows it: every line break is followed by the continuation indent.
std::string AsLogged(std::string const& text)
{
    // For example "a\nb" becomes "a", a line break, 29 blanks and "b". The envelopes contain a
    // line break after the XML declaration, so searching the log for the raw text would fail. A
    // break at the very end is followed by the blanks as well.
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n')
            out += std::string(29, ' ');
    }
    return out;
}

// The three values here are checked one by one in RepliesEndInTheirState, so change both places
// together.
std::string NegotiateResponse()
{
    return Envelope(ServiceElement("NegotiateProtocolResponse",
                                   "<UseProtocol version=\"1.1\"/><Redirect>https://svc.example/ostiv</Redirect>"
                                   "<server>2.4</server>"));
}

// Each row starts its own server with one scripted reply, makes one call and compares the
// operation's outcome fields and the log.
TEST_F(SoapCallTest, RepliesEndInTheirState)
{
    struct Case
    {
        char const* name;
        Reply reply;
        // Set for calls whose response is not looked at. The rows show that _response then stays
        // null even when a matching element arrives, while a Fault is still picked up and text
        // that is not XML still fails.
        bool skipResponseCheck;
        // In these rows 0 is a call that went through, 1 an HTTP failure without a Fault, 2 a
        // reply that arrived but could not be used, and 3 a Fault, whatever the HTTP status.
        int state;
        bool response;
        bool fault;
        // Parts of the log that must be present; their order is not checked here but in the next
        // test.
        std::vector<std::string> logged;
        // Parts that must be absent. The entry "[ERROR]" rules out error lines of any wording.
        std::vector<std::string> notLogged;
    };
    // A valid response of the same service, but to another operation: it can be parsed and must
    // still be refused.
    std::string const otherResponse = Envelope(ServiceElement("StartCollectorRunSessionResponse", "<crsid>x</crsid>"));
    std::string const fault = FaultEnvelope("soap:Server", "Run session expired");
    std::vector<std::string> const mismatch = {
        "[ERROR] Expected tag name: NegotiateProtocolResponse",
        "[ERROR] SOAP XML Parsing error:  Response Body does not match our expected type: "};
    // Fault and status are weighed together. A Fault gives 3 with status 200 as well as 500, and
    // even the 500 logs no error. Without a Fault the status decides: an empty Body gives 2 with
    // status 200 but 1 with status 500. An entirely empty reply with status 200 also ends in 2,
    // yet without the parsing error line that "not XML" produces.
    Case const rows[] = {
        {"expected response", {200, NegotiateResponse()}, false, 0, true, false, {}, {"[ERROR]"}},
        {"fault with status 500", {500, fault}, false, 3, false, true,
         {"[INFO ] Failed to parse response: Status Code 500: " + AsLogged(fault)},
         {"[ERROR]"}},
        {"fault with status 200", {200, fault}, false, 3, false, true, {}, {"[ERROR]"}},
        {"another known element", {200, otherResponse}, false, 2, false, false, mismatch, {}},
        {"element of an unknown namespace", {200, Envelope("<Mystery xmlns=\"urn:elsewhere\"/>")}, false, 2, false,
         false, mismatch, {}},
        {"not XML", {200, "Service Unavailable <<<"}, false, 2, false, false, {"[ERROR] SOAP XML Parsing error"}, {}},
        {"empty body", {200, ""}, false, 2, false, false, {}, {"SOAP XML Parsing error"}},
        {"root is not an Envelope", {200, ServiceElement("NegotiateProtocolResponse", "")}, false, 2, false, false,
         {"[ERROR] SOAP XML Parsing error:  Unexpected root element: "}, {}},
        {"Envelope without Body", {200, "<soap:Envelope xmlns:soap=\"" + EnvelopeNamespace + "\"/>"}, false, 2,
         false, false, {"[ERROR] SOAP XML Parsing error:  No body in response: "}, {}},
        {"empty Body", {200, Envelope("")}, false, 2, false, false,
         {"[ERROR] SOAP XML Parsing error:  No (any) body in response: "}, {}},
        {"error page", {404, "<html><body>Not here</body></html>", {{"Content-Type", "text/html"}}}, false, 1,
         false, false,
         {"[INFO ] Failed to parse response: Status Code 404: <html><body>Not here</body></html>",
          "[ERROR] POST response buffer is null due to HTTP error."},
         {}},
        {"status 500 without a fault", {500, Envelope("")}, false, 1, false, false,
         {"[ERROR] POST response buffer is null due to HTTP error."}, {}},
        // Calls whose responses carry nothing: the Body is not examined, but a Fault stays a Fault.
        {"unchecked, empty Body", {200, Envelope("")}, true, 0, false, false, {}, {"[ERROR]"}},
        {"unchecked, response", {200, NegotiateResponse()}, true, 0, false, false, {}, {"[ERROR]"}},
        {"unchecked, fault with status 200", {200, fault}, true, 3, false, true, {}, {"[ERROR]"}},
        {"unchecked, fault with status 500", {500, fault}, true, 3, false, true, {}, {"[ERROR]"}},
        {"unchecked, not XML", {200, "<<<"}, true, 2, false, false, {"[ERROR] SOAP XML Parsing error"}, {}},
        {"unchecked, status 503", {503, ""}, true, 1, false, false, {}, {}},
    };
    for (Case const& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, lines of earlier rows would satisfy logged or trip notLogged.
        state.ClearLog();
        SoapStandIn standIn({row.reply});
        Ostiv_Operation_NegotiateProtocol_ostivsrv operation;
        operation._requestElement.client = "Ostiv.exe 1.0";
        // Has to be set before Invoke, which makes the call and leaves the outcome in the fields
        // read below.
        operation._skipResponseCheck = row.skipResponseCheck;
        operation.Invoke(ServiceSession(standIn.Address(), "NegotiateProtocolRequest"));

        EXPECT_EQ(operation._state, row.state);
        // The HTTP status is kept in every outcome, including the rows where a Fault or a parsing
        // error decides the state.
        EXPECT_EQ(operation._statusCode, row.reply.status);
        EXPECT_EQ(operation._socketErrorCode, 0);
        EXPECT_EQ(operation._response != nullptr, row.response);
        EXPECT_EQ(!operation._fault.IsNull(), row.fault);
        // The null test is repeated because EXPECT_EQ above does not stop the test; a missing
        // fault should be reported, not dereferenced. The response block below does the same.
        if (row.fault && !operation._fault.IsNull()) {
            EXPECT_EQ(Text(operation._fault->faultcode), "soap:Server");
            EXPECT_EQ(Text(operation._fault->faultstring), "Run session expired");
            EXPECT_FALSE(operation._fault->detail.IsNull());
        }
        if (row.response && operation._response != nullptr) {
            EXPECT_EQ(Text(operation._response->UseProtocol->version), "1.1");
            EXPECT_EQ(Text(operation._response->Redirect), "https://svc.example/ostiv");
            EXPECT_EQ(Text(operation._response->server), "2.4");
        }
        std::string const log = Log();
        for (std::string const& text : row.logged)
            EXPECT_NE(log.find(text), std::string::npos) << text << "\nin:\n" << log;
        for (std::string const& text : row.notLogged)
            EXPECT_EQ(log.find(text), std::string::npos) << text << "\nin:\n" << log;
        // The request went out once, its body after the interim 100 reply.
        std::string const request = standIn.Request(1);
        EXPECT_EQ(Qorva::Test::JsonField(request, "continue_sent"), "true");
        EXPECT_EQ(Qorva::Test::JsonField(request, "complete"), "true");
    }
}

TEST_F(SoapCallTest, TheTwoUnexpectedElementLinesComeInOrder)
{
    state.ClearLog();
    // This element is known to the service namespace but is not the one the operation expects, so
    // it leads to the mismatch lines and not to an XML error.
    SoapStandIn standIn({{200, Envelope(ServiceElement("GetCollectorInfoResponse", ""))}});
    Ostiv_Operation_NegotiateProtocol_ostivsrv operation;
    operation.Invoke(ServiceSession(standIn.Address(), "NegotiateProtocolRequest"));
    std::vector<std::string> errors;
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    // Other log levels are skipped and the error lines keep their order.
    for (std::string const& line : Texts())
        if (line.rfind("[ERROR] ", 0) == 0)
            errors.push_back(line);
    // The size is asserted because both entries are indexed below, and it also rules out a third
    // error line.
    ASSERT_EQ(errors.size(), 2u) << Log();
    EXPECT_EQ(errors[0], "[ERROR] Expected tag name: NegotiateProtocolResponse");
    // Only the beginning is compared; what follows the colon is left open.
    EXPECT_EQ(errors[1].rfind("[ERROR] SOAP XML Parsing error:  Response Body does not match our expected type: ", 0),
              0u);
}

TEST_F(SoapCallTest, FailuresBeforeAnyReplyAreHttpErrorsWithoutParsing)
{
    struct Case
    {
        char const* name;
        // Besides being the expected value, it selects the setup in the loop: 301 starts a
        // redirecting server. The two rows with 3 never get an HTTP reply, so this value comes
        // from the client side.
        int status;
        // Tells the two rows with status 3 apart: 1000 for the refused certificate, 0 when no
        // connection comes about. The loop also uses 1000 to choose the untrusted certificate.
        int socketErrorCode;
    };
    Case const rows[] = {
        {"nothing listens", 3, 0},
        {"untrusted server certificate", 3, 1000},
        {"moved permanently", 301, 0},
    };
    // The redirect is not followed: the call must end with 301 and this address must merely be
    // found in the session's _location.
    std::string const target = "https://127.0.0.1:1/elsewhere/Collector.asmx";
    for (Case const& row : rows) {
        SCOPED_TRACE(row.name);
        state.ClearLog();
        std::string address;
        // Stays null in the row where nothing listens. It is declared outside the branches because
        // the server has to keep running until Invoke is done.
        std::unique_ptr<SoapStandIn> standIn;
        if (row.status == 301)
            standIn.reset(new SoapStandIn(
                {{301, "", {{"Location", target}, {"Content-Type", "text/xml; charset=utf-8"}}}}));
        else if (row.socketErrorCode == 1000)
            standIn.reset(new SoapStandIn({{200, NegotiateResponse()}}, Qorva::Test::TestCertificates::Shared().Untrusted()));
        address = standIn ? standIn->Address()
                          : "https://127.0.0.1:" + std::to_string(NetTest::ClosedPort()) + "/ostiv/Collector.asmx";

        // Held in a variable, unlike in the other tests, because _location is read from it after
        // the call.
        Shared<Http::Session> session = ServiceSession(address, "NegotiateProtocolRequest");
        Ostiv_Operation_NegotiateProtocol_ostivsrv operation;
        operation.Invoke(session);

        EXPECT_EQ(operation._state, 1);
        EXPECT_EQ(operation._statusCode, row.status);
        EXPECT_EQ(operation._socketErrorCode, row.socketErrorCode);
        EXPECT_EQ(operation._response, nullptr);
        EXPECT_TRUE(operation._fault.IsNull());
        // The status is logged even if it is not from a server: the first two rows expect "Status
        // Code 3: ".
        EXPECT_TRUE(Logged("[INFO ] Failed to parse response: Status Code " + std::to_string(row.status) + ": "));
        // This is where these failures differ from the 404 page in RepliesEndInTheirState, which
        // does log that line. The missing parsing error below shows that no attempt was made to
        // read a reply.
        EXPECT_FALSE(Logged("POST response buffer is null"));
        EXPECT_FALSE(Logged("SOAP XML Parsing error"));
        if (row.status == 301) {
            EXPECT_EQ(Text(session->_location), target);
        }
    }
}

// A call whose request carries the configuration's password members, as no service message
// does: the base must hide them whatever the request is.
class TargetOperation : public soapXmlBaseOperation
{
public:
    // The base is constructed before the member target, so at this point only the address of
    // target may be taken and its content must not be used yet.
    TargetOperation() : soapXmlBaseOperation(NeverNull<soapXmlElement>(&target, __LINE__)) {}

    // Accepts whatever element the Body holds, so a call with a readable reply ends in state 0.
    // The element is put into kept, with true for ownership, and so lives as long as the
    // operation.
    bool CheckResponse(NeverNullTransfer<soapXmlElement> const& element) override
    {
        kept.Set(element.ptr(), true);
        return true;
    }

    Ostiv_Target_ostivconfig target;
    CanBeNullLease<soapXmlElement> kept;
};

void FillTarget(Ostiv_Target_ostivconfig& target)
{
    target.Address = "host1.example";
    target.Username = "collector";
    // The three secrets differ so that a failed check names the member that leaked. This one
    // passes through encryption and the other two are plain strings, yet the request on the wire
    // must contain all three readable.
    target.Password.SetFromPlainText(String("Pw-one-7731"));
    // After this the plain text is no longer held in the member, so writing the request depends on
    // decrypting it again.
    target.Password.EncryptAndClearPlainText();
    target.ServicePassword = "Pw-two-8842";
    target.suPasword = "Pw-three-9953";
}

TEST_F(SoapCallTest, TheTraceShowsRequestAndReplyWithPasswordsHidden)
{
    for (bool trace : {true, false}) {
        SCOPED_TRACE(trace ? "trace switch on" : "trace switch off");
        state.ClearLog();
        // Switched before the call, as both request and reply are logged during Invoke.
        StaticState::Instance()->_soapTrace = trace;
        std::string const reply = Envelope(ServiceElement("NegotiateProtocolResponse", "<server>2.4</server>"));
        SoapStandIn standIn({{200, reply}});
        TargetOperation operation;
        FillTarget(operation.target);
        operation.Invoke(ServiceSession(standIn.Address(), "TargetRequest"));
        ASSERT_EQ(operation._state, 0);

        // The peer gets the request as written.
        std::string const sent = standIn.RequestBody(1);
        for (char const* secret : {"Pw-one-7731", "Pw-two-8842", "Pw-three-9953"})
            EXPECT_NE(sent.find(secret), std::string::npos) << secret;

        std::string const log = Log();
        // Checked with the switch on and off: the secrets must not reach the log by another line
        // either.
        for (char const* secret : {"Pw-one-7731", "Pw-two-8842", "Pw-three-9953"})
            EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in:\n" << log;
        if (!trace) {
            // Both request and reply contain the word "Envelope", so its absence shows that
            // neither was logged.
            EXPECT_EQ(log.find("Envelope"), std::string::npos) << log;
            continue;
        }
        // The expected text is built from the bytes the server received, by plain string search
        // and without MaskPasswords, so an error in the masking cannot hide itself.
        std::string masked = sent;
        for (std::string const member : {"Password", "ServicePassword", "suPasword"}) {
            // Searching with the opening bracket matters: "<Password>" does not match inside
            // "<ServicePassword>".
            size_t open = masked.find("<" + member + ">");
            ASSERT_NE(open, std::string::npos) << member;
            // The 2 stands for the two angle brackets. For Password, with 8 letters, the content
            // starts 10 characters after the bracket.
            size_t content = open + member.size() + 2;
            masked.replace(content, masked.find("</" + member + ">") - content, "notshown");
        }
        EXPECT_NE(log.find("[INFO ] " + AsLogged(masked)), std::string::npos) << "expected:\n" << masked << "\nin:\n" << log;
        // The reply holds no password and is expected unchanged apart from the continuation
        // indent.
        EXPECT_NE(log.find("[INFO ] " + AsLogged(reply)), std::string::npos) << log;
    }
}

TEST_F(SoapCallTest, ARequestWhosePasswordNeverClosesIsNotTraced)
{
    StaticState::Instance()->_soapTrace = true;
    std::string const reply = Envelope(ServiceElement("NegotiateProtocolResponse", ""));
    SoapStandIn standIn({{200, reply}});
    TargetOperation operation;
    // The prepared text takes the place of the XML made from the members, the only way here to get
    // a password element without an end tag. It has the shape of the "never closed" row above, for
    // which MaskPasswords returns false.
    operation.target.SetPreRenderedXml(String("<Target><Password>Pw-four-1064</Target>"));
    operation.Invoke(ServiceSession(standIn.Address(), "TargetRequest"));
    // Failing to mask affects the trace only; the request is still sent unaltered and the call
    // succeeds.
    EXPECT_EQ(operation._state, 0);
    EXPECT_NE(standIn.RequestBody(1).find("Pw-four-1064"), std::string::npos);
    std::string const log = Log();
    EXPECT_EQ(log.find("Pw-four-1064"), std::string::npos) << log;
    // Not even the masked beginning may appear: the request is dropped from the trace as a whole,
    // while the reply is still logged.
    EXPECT_EQ(log.find("<Target>"), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO ] " + AsLogged(reply)), std::string::npos) << log;
}

TEST_F(SoapCallTest, TheDumpFileReceivesTheRequestForTheOwnerOnly)
{
    struct Case
    {
        char const* name;
        // What stands at the path before the call.
        enum { Nothing, ReadableFile, LinkToOtherFile } before;
        // False where the file must not be created; the call itself has to succeed all the same.
        bool written;
    };
    Case const rows[] = {
        {"new file", Case::Nothing, true},
        {"existing readable file", Case::ReadableFile, true},
        {"planted link", Case::LinkToOtherFile, false},
    };
    for (Case const& row : rows) {
        SCOPED_TRACE(row.name);
        state.ClearLog();
        // Each row gets a directory of its own, so a dump left by one row cannot be the existing
        // file of the next.
        Qorva::Test::TemporaryDirectory directory("soap-dump");
        std::string const path = directory.File("msg_0.xml");
        std::string const other = directory.File("other.txt");
        // Created in each row, not just for the link, so the check for "keep me" after the call
        // applies throughout.
        Qorva::Test::WriteWholeFile(other, "keep me", 0644);
        // The old content would show up in the comparison if a shorter request were written over
        // it without truncating. The mode 0644 makes sure that the permissions of an existing file
        // are narrowed as well, not only those of a new one.
        if (row.before == Case::ReadableFile)
            Qorva::Test::WriteWholeFile(path, std::string(5000, 'o'), 0644);
        if (row.before == Case::LinkToOtherFile) {
            // The link leads to a file that exists and is writable, so opening the path in the
            // ordinary way would succeed and overwrite other.txt.
            ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0);
        }

        SoapStandIn standIn({{200, NegotiateResponse()}});
        TargetOperation operation;
        FillTarget(operation.target);
        operation._dumpPath = String(path);
        operation.Invoke(ServiceSession(standIn.Address(), "TargetRequest"));
        // Holds for the link row too: a dump that cannot be written is logged and does not fail
        // the call.
        EXPECT_EQ(operation._state, 0);

        EXPECT_EQ(Qorva::Test::ReadWholeFile(other), "keep me");
        if (!row.written) {
            // The error number at the end of the line is left out of the comparison.
            EXPECT_TRUE(Logged("[ERROR] Creating file " + path + " failed with error "));
            continue;
        }
        // Unmasked: the file is what went on the wire.
        EXPECT_EQ(Qorva::Test::ReadWholeFile(path), standIn.RequestBody(1));
        struct stat info{};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask removes the file type from st_mode and keeps the permission, set-id and sticky
        // bits, so 0600 means read and write for the owner and nothing else.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
}

TEST_F(SoapCallTest, TheRequestIsTheEnvelopeAroundTheRequestElement)
{
    SoapStandIn standIn({{200, NegotiateResponse()}});
    Ostiv_Operation_NegotiateProtocol_ostivsrv operation;
    auto* offered = new Ostiv_ProtocolVersionType_ostivsrv();
    offered->version = "1.1";
    operation._requestElement.SupportedProtocol.Add(offered);
    operation._requestElement.client = "Ostiv.exe 1.0";
    operation.Invoke(ServiceSession(standIn.Address(), "NegotiateProtocolRequest"));
    ASSERT_EQ(operation._state, 0);
    // Compares the bytes that arrived over HTTPS, which RequestBody takes from behind the blank
    // line ending the HTTP header. The element must be wrapped in the envelope without a Header,
    // with a line break after each end tag.
    EXPECT_EQ(standIn.RequestBody(1),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\""
              " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><Body>"
              "<NegotiateProtocol xmlns=\"" +
                  ServiceNamespace +
                  "\"><SupportedProtocol version=\"1.1\"></SupportedProtocol>\n"
                  "<client>Ostiv.exe 1.0</client>\n"
                  "</NegotiateProtocol>\n</Body>\n</Envelope>\n");
    // The request element is the caller's and is left as it was.
    EXPECT_EQ(operation._requestElement.SupportedProtocol.Count(), 1);
    EXPECT_EQ(Text(operation._requestElement.client), "Ostiv.exe 1.0");
}

} // namespace
} // namespace Qorva::SoapTest
