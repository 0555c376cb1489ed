// The Strelvo target against a TDV whose replies carry error pages of any size or without end,
// replies in use past their bound, and the server name it sends.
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

TEST_F(StrelvoBoundsTest, AReplyInUsePastItsBoundCostsNoMemoryAndIsSaidAsTooLarge)
{
    EXPECT_EQ(PeakGrowthInUse(StrelvoTarget::ReplyBound), "");
    struct Row
    {
        char const* name;
        FloodServer::Reply reply;
        char const* cause;
    };
    Row const rows[] = {
        {"100 MB by length", {200, int64_t(100) << 20, false, "length"}, "its reply was larger than 4 MB"},
        {"endless in chunks", {200, 0, true, "chunked"}, "its reply was larger than 4 MB"},
        {"gzip inflating past the bound", {200, int64_t(32) << 20, false, "length", "json", "gzip"},
         "its compressed reply inflates to more than 4 MB"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        std::string const text = ErrorAgainst(row.reply);
        EXPECT_NE(text.find(row.cause), std::string::npos) << text;
    }
}

TEST_F(StrelvoBoundsTest, AReplyTrickledBelowTheRateFloorIsGivenUp)
{
    EXPECT_EQ(Trickles(), "");
}

TEST_F(StrelvoBoundsTest, AHostNameIsTheServerNameAndAnAddressSendsNone)
{
    EXPECT_EQ(ServerNames(), "");
}

} // namespace
} // namespace Qorva::Test
