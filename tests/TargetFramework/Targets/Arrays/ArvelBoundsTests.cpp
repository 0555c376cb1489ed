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

std::string Lines(std::vector<std::string> const& lines)
{
    std::string text;
    for (std::string const& line : lines)
        text += line + "\n";
    return text;
}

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
    std::vector<std::string> const grown = PeakGrowthPastBound(500, [&](FloodServer const& server) {
        EXPECT_NE(LogIn("localhost:" + std::to_string(server.Port())), 0);
    });
    EXPECT_TRUE(grown.empty()) << Lines(grown);
}

TEST_F(ArvelBoundsTest, AHostNameIsTheServerNameAndAnAddressSendsNone)
{
    struct Row
    {
        char const* host;
        char const* sni;
    };
    for (Row const& row : {Row{"localhost", "localhost"}, Row{"127.0.0.1", "null"}}) {
        SCOPED_TRACE(row.host);
        FloodServer server({503, 0, false, "length"});
        EXPECT_NE(LogIn(std::string(row.host) + ":" + std::to_string(server.Port())), 0);
        for (std::string const& request : server.Requests(1))
            EXPECT_EQ(JsonField(request, "sni"), row.sni);
    }
}

} // namespace
} // namespace Qorva::Test
