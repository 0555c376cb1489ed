// The Arvel target against an array whose replies carry error pages of any size or without end,
// and the server name it sends.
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

TEST_F(ArvelBoundsTest, AHostNameIsTheServerNameAndAnAddressSendsNone)
{
    EXPECT_EQ(ServerNames(), "");
}

} // namespace
} // namespace Qorva::Test
