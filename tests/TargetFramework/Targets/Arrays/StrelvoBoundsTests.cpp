// The Strelvo target against a TDV whose replies carry error pages of any size or without end,
// and the server name it sends.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ArrayTestSupport.h"
#include "Support/FloodServer.h"
#include "TargetFramework/Targets/Arrays/StrelvoTarget.h"

namespace Qorva::Test {
namespace {

class StrelvoBoundsTest : public ArrayTargetTest
{
protected:
    // Logs in at the address with a collector of its own; the error the run ended with.
    int LogIn(std::string const& address)
    {
        collector.reset();
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        auto* target = new StrelvoTarget(NeverNull<TargetManager>(collector.get()), String(address), true);
        // Every try meets the same reply: the pause between them would only lengthen the run.
        target->SetRetryPause(std::chrono::milliseconds(5));
        collector->AddTarget(NeverNullTransfer<Target>(target));
        Credentials credentials = MakeCredentials();
        target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
        EXPECT_TRUE(WaitForOutcome());
        std::vector<Callback> const errors = Errors();
        return errors.empty() ? 0 : errors[0].code;
    }
};

TEST_F(StrelvoBoundsTest, AnErrorPageOfAnySizeCostsNoMemory)
{
    EXPECT_EQ(PeakGrowthPastBound(500, [&](FloodServer const& server) {
                  EXPECT_NE(LogIn("localhost:" + std::to_string(server.Port())), 0);
              }),
              "");
}

TEST_F(StrelvoBoundsTest, AHostNameIsTheServerNameAndAnAddressSendsNone)
{
    EXPECT_EQ(ServerNameFaults([&](std::string const& host, FloodServer const& server) {
                  EXPECT_NE(LogIn(host + ":" + std::to_string(server.Port())), 0);
              }),
              "");
}

} // namespace
} // namespace Qorva::Test
