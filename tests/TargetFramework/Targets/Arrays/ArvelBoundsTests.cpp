// The Arvel target against an array whose replies carry error pages of any size or without end,
// and the server name it sends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ArrayTestSupport.h"
#include "Support/FloodServer.h"
#include "TargetFramework/Targets/Arrays/ArvelArrayTarget.h"

namespace Qorva::Test {
namespace {

class ArvelBoundsTest : public ArrayTargetTest
{
protected:
    // Logs in at the address with a collector of its own; the error the run ended with.
    int LogIn(std::string const& address)
    {
        collector.reset();
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        auto* target = new ArvelArrayTarget(NeverNull<TargetManager>(collector.get()), String(address), false);
        collector->AddTarget(NeverNullTransfer<Target>(target));
        Credentials credentials = MakeCredentials();
        target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
        EXPECT_TRUE(WaitForOutcome());
        std::vector<Callback> const errors = Errors();
        return errors.empty() ? 0 : errors[0].code;
    }
};

TEST_F(ArvelBoundsTest, AnErrorPageOfAnySizeCostsNoMemory)
{
    EXPECT_EQ(PeakGrowthPastBound(500, [&](FloodServer const& server) {
                  EXPECT_NE(LogIn("localhost:" + std::to_string(server.Port())), 0);
              }),
              "");
}

TEST_F(ArvelBoundsTest, AHostNameIsTheServerNameAndAnAddressSendsNone)
{
    EXPECT_EQ(ServerNameFaults([&](std::string const& host, FloodServer const& server) {
                  EXPECT_NE(LogIn(host + ":" + std::to_string(server.Port())), 0);
              }),
              "");
}

} // namespace
} // namespace Qorva::Test
