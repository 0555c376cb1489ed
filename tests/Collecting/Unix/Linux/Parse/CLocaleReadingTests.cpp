#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"
#include "Collecting/Unix/Linux/Parse/ProcCpuinfo.h"
#include "Collecting/Unix/Linux/Parse/Xentop.h"
#include "Support/GermanProcessLocale.h"

namespace Qorva {
namespace {

using Test::GermanProcessLocale;

TEST(CLocaleReading, DecimalsReadWithAPointUnderAGermanProcessLocale)
{
    GermanProcessLocale german;
    ASSERT_TRUE(german.Active()) << "locale de_DE.UTF-8 is missing: run scripts/install-deps";
    // The process really reads decimals the German way now: strtod stops at the point.
    ASSERT_EQ(std::strtod("2394.454", nullptr), 2394.0);

    CpuinfoListing const listing = ParseCpuinfo({"processor\t: 0", "model name\t: Intel(R) Xeon(R) CPU @ 2.80GHz",
                                                 "cpu MHz\t\t: 1200.500", "cpu cores\t: 2"});
    EXPECT_DOUBLE_EQ(listing.speedGhz, 1.2005);
    EXPECT_DOUBLE_EQ(ParseGhzFromDescription(listing.description), 2.8);
    EXPECT_DOUBLE_EQ(DeriveCpuTopology(listing).speedGhz, 2.8);

    XentopReading const reading = ParseXentop({"CPU(%) MEM(k) VCPUS", "CPU(%) MEM(k) VCPUS", "12.5 1024 1"});
    EXPECT_DOUBLE_EQ(reading.cpuPercentSum, 12.5);
    EXPECT_TRUE(reading.badLines.empty());

    // And a German decimal comma is not taken for a point.
    double value = 0.0;
    ASSERT_TRUE(ScanCursor("1,5").FiniteDouble(value));
    EXPECT_DOUBLE_EQ(value, 1.0);
}

} // namespace
} // namespace Qorva
