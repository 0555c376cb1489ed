// The Arvel target against an array whose replies carry error pages of any size or without end,
// replies in use past their bound, and the server name it sends.
#include <gtest/gtest.h>

#include <string>

#include "ArrayBoundsTest.h"
#include "TargetFramework/Targets/Arrays/ArvelArrayTarget.h"

namespace Qorva::Test {
namespace {

class ArvelBoundsTest : public ArrayBoundsTest<ArvelArrayTarget>
{
protected:
    ArvelArrayTarget* NewTarget(std::string const& address) override
    {
        return new ArvelArrayTarget(NeverNull<TargetManager>(collector.get()), String(address), false);
    }
};

TEST_F(ArvelBoundsTest, AnErrorPageOfAnySizeCostsNoMemory)
{
    EXPECT_EQ(PeakGrowth(), "");
}

TEST_F(ArvelBoundsTest, AReplyPastItsBudgetCostsNoMoreThanTheBudgetAndIsSaidAsSuch)
{
    EXPECT_EQ(PeakGrowthInBudget(ArvelArrayTarget::ReplyBudget), "");
    struct Row
    {
        char const* name;
        FloodServer::Reply reply;
        char const* cause;
    };
    char const* const overBudget =
        "its reply's document needed more than 384 MB, the most the collector gives one reply";
    Row const rows[] = {
        {"100 MB of small items by length", {200, int64_t(100) << 20, false, "length", "json"}, overBudget},
        // Its endless items have no root: no JSON, read no further than the trace shows.
        {"endless in chunks", {200, 0, true, "chunked", "json"}, "its reply is not JSON"},
        {"gzip inflating to 311 MB", {200, int64_t(311) << 20, false, "length", "json", "gzip"}, overBudget},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        std::string const text = ErrorAgainst(row.reply);
        EXPECT_NE(text.find(row.cause), std::string::npos) << text;
    }
}

TEST_F(ArvelBoundsTest, ADocumentOfSmallValuesCostsLessThanPythonTakes)
{
    // python3 takes some 100 MB for the empty objects: the program, less than 64 MB.
    EXPECT_EQ(PeakGrowthOfSmallValues(), "");
}

TEST_F(ArvelBoundsTest, AReplyTrickledBelowTheRateFloorIsGivenUp)
{
    EXPECT_EQ(Trickles(), "");
}

TEST_F(ArvelBoundsTest, AHostNameIsTheServerNameAndAnAddressSendsNone)
{
    EXPECT_EQ(ServerNames(), "");
}

} // namespace
} // namespace Qorva::Test
