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

TEST_F(ArvelBoundsTest, AReplyInUsePastItsBoundCostsNoMemoryAndIsSaidAsTooLarge)
{
    EXPECT_EQ(PeakGrowthInUse(ArvelArrayTarget::ReplyBound), "");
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
