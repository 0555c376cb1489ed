// The five calls of the collection web service over HTTPS: each keeps its own response, sends
// its own request element, and refuses the response of another call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Core/Framework/StaticState.h"
#include "Core/Net/NetTestSupport.h"
#include "Support/PeerProcess.h"
#include "Support/TestStrings.h"
#include "VmSoap/Ostiv_Operation_CollectorRunSessionData_ostivsrv.h"
#include "VmSoap/Ostiv_Operation_EndCollectorRunSession_ostivsrv.h"
#include "VmSoap/Ostiv_Operation_GetCollectorInfo_ostivsrv.h"
#include "VmSoap/Ostiv_Operation_NegotiateProtocol_ostivsrv.h"
#include "VmSoap/Ostiv_Operation_StartCollectorRunSession_ostivsrv.h"
#include "VmSoap/SoapStandIn.h"

namespace Qorva::SoapTest {
namespace {

using Qorva::Test::Text;

struct Call
{
    char const* request;
    // A filled operation.
    std::function<std::unique_ptr<soapXmlBaseOperation>()> make;
    // The content of the response element.
    std::string responseContent;
    // Checks the response the operation kept; false when it kept none.
    std::function<bool(soapXmlBaseOperation&)> kept;
};

// The cast is not checked at run time. It is valid only because each row's kept function receives
// an operation created by the make function of that same row.
template <class Operation> Operation& As(soapXmlBaseOperation& operation)
{
    return static_cast<Operation&>(operation);
}

// The order of the rows decides which foreign response each call is given, since the test pairs a
// row with the one after it.
std::vector<Call> Calls()
{
    return {
        {"NegotiateProtocol",
         [] {
             auto operation = std::make_unique<Ostiv_Operation_NegotiateProtocol_ostivsrv>();
             operation->_requestElement.client = "Ostiv.exe 1.0";
             return operation;
         },
         "<UseProtocol version=\"1.0\"/><Redirect>https://a.example/x</Redirect><server>2.4</server>",
         [](soapXmlBaseOperation& operation) {
             auto* response = As<Ostiv_Operation_NegotiateProtocol_ostivsrv>(operation)._response;
             // The null test must come first: the same function is used after a refused reply,
             // when there is no response to look into.
             return response != nullptr && Text(response->UseProtocol->version) == "1.0" &&
                    Text(response->Redirect) == "https://a.example/x";
         }},
        {"StartCollectorRunSession",
         [] {
             auto operation = std::make_unique<Ostiv_Operation_StartCollectorRunSession_ostivsrv>();
             operation->_requestElement.CollectorId = "collector-5";
             return operation;
         },
         "<crsid>run-42</crsid>",
         [](soapXmlBaseOperation& operation) {
             auto* response = As<Ostiv_Operation_StartCollectorRunSession_ostivsrv>(operation)._response;
             return response != nullptr && Text(response->crsid) == "run-42";
         }},
        {"EndCollectorRunSession",
         [] {
             auto operation = std::make_unique<Ostiv_Operation_EndCollectorRunSession_ostivsrv>();
             operation->_requestElement.crsid = "run-42";
             operation->_requestElement.UserClosed = true;
             return operation;
         },
         "",
         [](soapXmlBaseOperation& operation) {
             // The reply element has no content, so the existence of a response object is all
             // there is to check.
             return As<Ostiv_Operation_EndCollectorRunSession_ostivsrv>(operation)._response != nullptr;
         }},
        {"CollectorRunSessionData",
         [] {
             auto operation = std::make_unique<Ostiv_Operation_CollectorRunSessionData_ostivsrv>();
             operation->_requestElement.crsid = "run-42";
             operation->_requestElement.checkpoint = 7;
             return operation;
         },
         "",
         [](soapXmlBaseOperation& operation) {
             return As<Ostiv_Operation_CollectorRunSessionData_ostivsrv>(operation)._response != nullptr;
         }},
        {"GetCollectorInfo",
         [] {
             auto operation = std::make_unique<Ostiv_Operation_GetCollectorInfo_ostivsrv>();
             operation->_requestElement.collectorVersion = "1.0";
             operation->_requestElement.collectorPlatform = "linux";
             return operation;
         },
         "<CollectorInfo version=\"1.2\" collectorPlatform=\"linux\" experimental=\"false\"/>"
         "<latest>true</latest><experimental>false</experimental><downloadUrl>https://d.example</downloadUrl>",
         [](soapXmlBaseOperation& operation) {
             // Checks a list, a flag and a text, so one reply covers three kinds of content.
             auto* response = As<Ostiv_Operation_GetCollectorInfo_ostivsrv>(operation)._response;
             return response != nullptr && response->CollectorInfo.Count() == 1 && response->latest &&
                    Text(response->downloadUrl) == "https://d.example";
         }},
    };
}

class OperationTest : public ::testing::Test
{
protected:
    NetTest::NetState state;

    // Runs before each test in this fixture and switches off the trace flag, which lives in a
    // shared instance and could otherwise still be set from elsewhere.
    void SetUp() override { StaticState::Instance()->_soapTrace = false; }
};

TEST_F(OperationTest, EachCallKeepsItsOwnResponseAndRefusesAnother)
{
    std::vector<Call> const calls = Calls();
    for (size_t i = 0; i < calls.size(); ++i) {
        Call const& call = calls[i];
        // The remainder makes the last row wrap round to the first: with five rows, index 4 is
        // paired with (4 + 1) % 5, which is 0.
        Call const& other = calls[(i + 1) % calls.size()];
        // Adds the call's name to each failure message in this pass of the loop.
        SCOPED_TRACE(call.request);
        std::string const responseName = std::string(call.request) + "Response";
        // The replies are listed in the order of the two invocations below. Both have status 200
        // and a proper envelope, so the second can only be refused for the element inside it.
        SoapStandIn standIn({{200, Envelope(ServiceElement(responseName, call.responseContent))},
                             {200, Envelope(ServiceElement(std::string(other.request) + "Response",
                                                           other.responseContent))}});

        std::unique_ptr<soapXmlBaseOperation> operation = call.make();
        operation->Invoke(ServiceSession(standIn.Address(), std::string(call.request) + "Request"));
        // State 0 goes together with a kept response and no fault; the refused call below ends in
        // state 2.
        EXPECT_EQ(operation->_state, 0);
        EXPECT_TRUE(call.kept(*operation));
        EXPECT_TRUE(operation->_fault.IsNull());
        // The request element under its own name, in the service's namespace.
        std::string const sent = standIn.RequestBody(1);
        EXPECT_NE(sent.find("<Body><" + std::string(call.request) + " xmlns=\"" + ServiceNamespace + "\""),
                  std::string::npos)
            << sent;

        // Empties the log so that the error looked for at the end must come from the second
        // invocation.
        state.ClearLog();
        // A new operation starts without a response, so finding none afterwards shows that the
        // foreign reply was not stored.
        std::unique_ptr<soapXmlBaseOperation> refused = call.make();
        refused->Invoke(ServiceSession(standIn.Address(), std::string(call.request) + "Request"));
        EXPECT_EQ(refused->_state, 2);
        EXPECT_FALSE(call.kept(*refused));
        // The message names the element that this call expected, not the one that arrived.
        EXPECT_TRUE(state.Logged("[ERROR] Expected tag name: " + responseName));
    }
}

} // namespace
} // namespace Qorva::SoapTest
