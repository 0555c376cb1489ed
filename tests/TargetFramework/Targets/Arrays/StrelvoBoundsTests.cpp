// The Strelvo target against a TDV whose replies carry error pages of any size or without end,
// and the server name it sends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ArrayBoundsTest.h"
#include "TargetFramework/Targets/Arrays/StrelvoTarget.h"

namespace Qorva::Test {
namespace {

class StrelvoBoundsTest : public ArrayBoundsTest<StrelvoTarget>
{
protected:
    StrelvoTarget* NewTarget(std::string const& address) override
    {
        auto* target = new StrelvoTarget(NeverNull<TargetManager>(collector.get()), String(address), true);
        // Every try meets the same reply: the pause between them would only lengthen the run.
        target->SetRetryPause(std::chrono::milliseconds(5));
        return target;
    }
};

TEST_F(StrelvoBoundsTest, AnErrorPageOfAnySizeCostsNoMemory)
{
    EXPECT_EQ(PeakGrowth(), "");
}

TEST_F(StrelvoBoundsTest, AHostNameIsTheServerNameAndAnAddressSendsNone)
{
    EXPECT_EQ(ServerNames(), "");
}

} // namespace
} // namespace Qorva::Test
