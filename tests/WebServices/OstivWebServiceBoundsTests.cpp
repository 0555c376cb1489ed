// The collection web-service connection against a service whose replies carry error pages of
// any size or without end, and the server name it sends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/Framework/StaticState.h"
#include "Core/Net/NetTestSupport.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Time/DateTime.h"
#include "Support/FloodServer.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "WebServices/OstivWebServiceConnection.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;

// Counts every word the connection says of a try that failed, and keeps the first cause said.
class CountingCallback : public IOstivWebServiceConnectionCallback
{
public:
    void OnOWSConnectionError(int) override { ++said; }
    void OnOWSUnreachable(IString const&, IString const&) override { ++said; }
    void OnOWSFailed(IString const&, IString const& why, bool) override { Say(why); }
    void OnOWSRetrying(IString const&, IString const& why) override { Say(why); }
    void OnOWSClosed() override {}
    std::atomic<int> said{0};
    std::string cause;

private:
    void Say(IString const& why)
    {
        // Written before the count: the test reads the cause once it sees the count move.
        if (said == 0)
            cause = Text(why);
        ++said;
    }
};

class OstivWebServiceBoundsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state.MetaTag()->CollectorId = "collector-7";
        StaticState::Instance()->_soapTrace = false;
        machine.reset(Machine::Allocate(String("linux"), String("host-1")).Release());
        machine->SetOperatingSystem(String("Linux 6.1"));
    }

    // Begins a run at the address and waits until the connection has said its first failure (the
    // reply read), then closes it.
    // Returns the first cause said.
    std::string BeginAndClose(std::string const& url)
    {
        CountingCallback callback;
        auto connection = std::make_unique<OstivWebServiceConnection>(
            NeverNull<IOstivWebServiceConnectionCallback>(&callback),
            NeverNull<SslCertificate>(&state.MetaTag()->_clientCertificate), String(url), false, true,
            [] { return DateTime(DateTime::UnixEpochTicks + 1700000000ULL * 10000000ULL, false); });
        connection->AddMachineToDiscoveryList(NeverNull<Machine>(machine.get()));
        connection->BeginConnection();
        for (auto deadline = std::chrono::steady_clock::now() + 120s; callback.said == 0;) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "nothing said within 120 s";
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        connection->Close(true);
        connection.reset();
        return callback.cause;
    }

    NetTest::NetState state;
    std::unique_ptr<Machine> machine;
};

TEST_F(OstivWebServiceBoundsTest, AnErrorPageOfAnySizeCostsNoMemory)
{
    EXPECT_EQ(PeakGrowthPastBound(500, [&](FloodServer const& server) {
                  BeginAndClose("https://localhost:" + std::to_string(server.Port()) + "/ostiv/Collector.asmx");
              }),
              "");
}

TEST_F(OstivWebServiceBoundsTest, AReplyInUsePastItsBoundCostsNoMemoryAndIsSaidAsTooLarge)
{
    auto address = [](FloodServer const& server) {
        return "https://localhost:" + std::to_string(server.Port()) + "/ostiv/Collector.asmx";
    };
    EXPECT_EQ(PeakGrowthInUse(OstivWebServiceConnection::ReplyBound, "xml", false,
                              [&](FloodServer const& server) { BeginAndClose(address(server)); }),
              "");
    for (char const* framing : {"length", "chunked"}) {
        SCOPED_TRACE(framing);
        FloodServer server({200, int64_t(100) << 20, false, framing});
        std::string const cause = BeginAndClose(address(server));
        EXPECT_NE(cause.find("its reply was larger than 64 KB"), std::string::npos) << cause;
    }
}

TEST_F(OstivWebServiceBoundsTest, AReplyTrickledBelowTheRateFloorIsGivenUp)
{
    EXPECT_EQ(TrickleFaults([&](FloodServer const& server) {
                  return BeginAndClose("https://localhost:" + std::to_string(server.Port()) + "/ostiv/Collector.asmx");
              }),
              "");
}

TEST_F(OstivWebServiceBoundsTest, AHostNameIsTheServerNameAndAnAddressSendsNone)
{
    EXPECT_EQ(ServerNameFaults([&](std::string const& host, FloodServer const& server) {
                  BeginAndClose("https://" + host + ":" + std::to_string(server.Port()) + "/ostiv/Collector.asmx");
              }),
              "");
}

} // namespace
} // namespace Qorva::Test
