// The disk sample arithmetic: two samples of one disk and their interval give its rates.
#include <gtest/gtest.h>

#include <optional>

#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/DiskRates.h"
#include "TargetFramework/Targets/Unix/ReadTimes.h"
#include "TargetFramework/Targets/Unix/UnixHostTesting.h"

namespace Qorva::Test {
namespace {

// Times are in DateTime ticks of 100 ns, so a second is 10,000,000 ticks and the 380000 used below
// is 38 ms.
constexpr uint64_t Start = 637134336000000000ULL;
constexpr uint64_t Second = 10000000ULL;

// Counts and sectors are 64 bits wide but the tick totals 32, so a test can place a tick counter
// right at its wrap. The device number stays unset; a test that needs one assigns it afterwards.
linux_poll_t Sample(uint64_t ticks, uint64_t reads, uint64_t readSectors, uint32_t readTicks, uint64_t writes = 0,
                    uint64_t writeSectors = 0, uint32_t writeTicks = 0, uint32_t inFlight = 0)
{
    linux_poll_t sample;
    sample.read_ios = reads;
    sample.read_sectors = readSectors;
    sample.read_ticks = readTicks;
    sample.write_ios = writes;
    sample.write_sectors = writeSectors;
    sample.write_ticks = writeTicks;
    sample.in_flight = inFlight;
    sample.time = DateTime(ticks, false);
    return sample;
}

class DiskRatesTest : public UnixHostTest
{
protected:
    // A discovered host with its one disk, sda.
    RecordedHost& DiscoveredHost()
    {
        // The host file and the disk list must be in place before discovery, which builds the
        // target's disks from them.
        HostFile("/etc/debian_version", "12\n");
        script.disks = {{"sda", 100, 0, 100}};
        RecordedHost& target = AddFixtureTarget();
        EXPECT_TRUE(Discover(target));
        return target;
    }
};

// Worked through for the first row: 1200 reads in 120 s give 10 per second, 9600 sectors give 80
// blocks per second, 6000 ticks over 1200 reads give a latency of 5, and 9600 / 1200 gives 8
// blocks per read. The queue depth of 3 is the current sample's in-flight count. In the wrapped
// row the reads go from 4294967290 to 5, which is 6 + 5 = 11 reads in 11 s.
TEST_F(DiskRatesTest, TwoSamplesGiveTheRatesOfTheirInterval)
{
    struct Case
    {
        char const* what;
        linux_poll_t previous, current;
        uint64_t blockSize;
        // True with nine zeros is a valid answer: reads without sectors, block size 0 and an idle
        // disk give it, and there the in-flight count is not reported either. False means that no
        // rates were computed.
        bool result;
        // ri wi rbps wbps rl wl rz wz qd
        double values[9];
    } const cases[] = {
        {"reads only over 120 s",
         Sample(Start, 0, 0, 0),
         Sample(Start + 120 * Second, 1200, 9600, 6000, 0, 0, 0, 3),
         512,
         true,
         {10, 0, 80, 0, 5, 0, 8, 0, 3}},
        {"writes only",
         Sample(Start, 0, 0, 0),
         Sample(Start + 10 * Second, 0, 0, 0, 50, 800, 100, 2),
         512,
         true,
         {0, 5, 0, 80, 0, 2, 0, 16, 2}},
        {"a wrapped read counter",
         Sample(Start, 4294967290u, 100, 4294967295u),
         Sample(Start + 11 * Second, 5, 210, 10),
         512,
         true,
         {1, 0, 10, 0, 1, 0, 10, 0, 0}},
        {"reads without sectors",
         Sample(Start, 0, 0, 0),
         Sample(Start + 10 * Second, 100, 0, 50, 0, 0, 0, 4),
         512,
         true,
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"block size 0",
         Sample(Start, 0, 0, 0),
         Sample(Start + 10 * Second, 100, 800, 50, 10, 80, 5, 4),
         0,
         true,
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"no reads, no writes",
         Sample(Start, 7, 70, 7),
         Sample(Start + 10 * Second, 7, 70, 7, 0, 0, 0, 9),
         512,
         true,
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"the same time", Sample(Start, 0, 0, 0), Sample(Start, 100, 800, 50), 512, false, {}},
        {"a clock set back", Sample(Start + 60 * Second, 0, 0, 0), Sample(Start, 100, 800, 50), 512, false, {}},
        // Reads closer than a measurable window: a poll queued behind a late one.
        {"reads 38 ms apart", Sample(Start, 0, 0, 0), Sample(Start + 380000, 4, 32, 1), 512, false, {}},
        {"reads a second apart", Sample(Start, 0, 0, 0), Sample(Start + Second, 100, 800, 50), 512, true,
         {100, 0, 800, 0, 0.5, 0, 8, 0, 0}},
    };
    TestTarget& target = AddTestTarget("rates");
    Device& device = target.AddDevice(target.AddMachine("m"), "sda");
    for (Case const& c : cases) {
        LinuxDevicePollResult result(NeverNull<Device>(&device), 0, DateTime(Start, false));
        // No real rate is negative, so a -1 still there afterwards proves that a refused
        // computation left the field alone.
        result._readIOPS = -1.0;
        // This tells Rates only from the other outcomes taken together; the next test tells those
        // apart.
        EXPECT_EQ(ComputeDiskRates(c.previous, c.current, c.blockSize, CounterWidth::Bits32, result) ==
                      DiskRatesOutcome::Rates,
                  c.result)
            << c.what;
        if (!c.result) {
            EXPECT_EQ(result._readIOPS, -1.0) << c.what;
            continue;
        }
        // The order here must follow the columns of the table's values, since the two arrays are
        // compared by index.
        double const got[9] = {result._readIOPS,          result._writeIOPS,          result._readBlocksPS,
                               result._writeBlocksPS,     result._readLatency,        result._writeLatency,
                               result._avgReadSizeBlocks, result._avgWriteSizeBlocks, result._avgQueueDepth};
        for (int i = 0; i < 9; ++i)
            EXPECT_DOUBLE_EQ(got[i], c.values[i]) << c.what << " value " << i;
    }
}

// A counter that went down has either wrapped or been restarted. With Bits32 a drop from
// 4294967290 to 4 counts as 6 + 4 = 10 reads, or 1 per second over 10 s; with Native the same kind
// of drop yields CountersWentDown. Tick totals are the exception and may wrap under either width:
// 4294967295 to 9 is 10 ticks.
TEST_F(DiskRatesTest, ALowerCounterWrappedOnlyWhenItIsKnownToBe32Bits)
{
    using W = CounterWidth;
    using O = DiskRatesOutcome;
    // Above 2^32 (4294967296), so a previous value this large cannot have come from a 32-bit
    // counter, and a drop from it is no wrap even when the width says Bits32.
    uint64_t const big = 5000000000ULL;
    struct Case
    {
        char const* what;
        W width;
        linux_poll_t previous, current;
        O outcome;
        // Read only where the outcome is Rates; the zeros in the other rows are fillers.
        double readIops, readBlocksPS;
    } const cases[] = {
        {"32-bit reads wrapped", W::Bits32, Sample(Start, 4294967290u, 100, 0), Sample(Start + 10 * Second, 4, 200, 10),
         O::Rates, 1, 10},
        {"32-bit sectors wrapped", W::Bits32, Sample(Start, 10, 4294967000u, 0),
         Sample(Start + 10 * Second, 20, 704, 10), O::Rates, 1, 100},
        {"sectors above 32 bits went down", W::Bits32, Sample(Start, 10, big, 0),
         Sample(Start + 10 * Second, 20, 704, 10), O::CountersWentDown, 0, 0},
        // A device replaced under the same name between two polls.
        {"native reads went down", W::Native, Sample(Start, 200, 1000, 50), Sample(Start + 10 * Second, 100, 2000, 60),
         O::CountersWentDown, 0, 0},
        {"native writes went down", W::Native, Sample(Start, 0, 0, 0, 200, 1000),
         Sample(Start + 10 * Second, 10, 80, 5, 100, 2000), O::CountersWentDown, 0, 0},
        {"native sectors went down", W::Native, Sample(Start, 100, 5000, 50),
         Sample(Start + 10 * Second, 200, 4000, 60), O::CountersWentDown, 0, 0},
        {"native reads past 2^32", W::Native, Sample(Start, 4294967290u, big, 0),
         Sample(Start + 10 * Second, 4294967300ULL, big + 800, 20), O::Rates, 1, 80},
        // Ticks are 32 bits in every kernel's stat line.
        {"native ticks wrapped", W::Native, Sample(Start, 100, 1000, 4294967295u),
         Sample(Start + 10 * Second, 110, 1080, 9), O::Rates, 1, 8},
        {"no interval comes first", W::Native, Sample(Start, 200, 1000, 0), Sample(Start, 100, 1000, 0), O::NoInterval, 0,
         0},
    };
    TestTarget& target = AddTestTarget("widths");
    Device& device = target.AddDevice(target.AddMachine("m"), "sda");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        LinuxDevicePollResult result(NeverNull<Device>(&device), 0, DateTime(Start, false));
        result._readIOPS = -1.0;
        // The checks that follow depend on the outcome, so a wrong one ends the test, and the
        // scoped trace names the row.
        ASSERT_EQ(ComputeDiskRates(c.previous, c.current, 512, c.width, result), c.outcome);
        if (c.outcome != O::Rates) {
            EXPECT_EQ(result._readIOPS, -1.0);
            continue;
        }
        EXPECT_DOUBLE_EQ(result._readIOPS, c.readIops);
        EXPECT_DOUBLE_EQ(result._readBlocksPS, c.readBlocksPS);
    }
}

// A read is stamped halfway between its command's send and reply; two reads span a window only
// from a second apart on, and never from "no read" or backwards.
TEST(ReadTimes, MidpointsAndMeasurableWindows)
{
    DateTime const t0(Start, false);
    EXPECT_EQ(ReadMidpoint(t0, DateTime(Start + 2 * Second, false)).GetTicks(), Start + Second);
    EXPECT_EQ(ReadMidpoint(t0, t0).GetTicks(), Start);
    // With the reply stamped before the send there is no halfway point to take; the result is the
    // reply's time.
    EXPECT_EQ(ReadMidpoint(DateTime(Start + Second, false), t0).GetTicks(), Start);
    struct Case
    {
        char const* what;
        DateTime earlier, later;
        // Empty when the two times span no usable window. The limit is exact: Second ticks give
        // 1.0, one tick fewer gives nothing.
        std::optional<double> seconds;
        // Set only for a positive window under a second. Equal times, reversed times and a missing
        // earlier read also give no seconds, but they are not called too short.
        bool tooShort;
    } const cases[] = {
        {"two minutes", t0, DateTime(Start + 120 * Second, false), 120.0, false},
        {"one second", t0, DateTime(Start + Second, false), 1.0, false},
        {"just under a second", t0, DateTime(Start + Second - 1, false), std::nullopt, true},
        {"38 ms", t0, DateTime(Start + 380000, false), std::nullopt, true},
        {"the same read", t0, t0, std::nullopt, false},
        {"backwards", DateTime(Start + Second * 5, false), t0, std::nullopt, false},
        {"no earlier read", DateTime(), t0, std::nullopt, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(RateWindowSeconds(c.earlier, c.later), c.seconds) << c.what;
        EXPECT_EQ(IsTooShortWindow(c.earlier, c.later), c.tooShort) << c.what;
    }
    // The program's own clock never goes back and keeps to the wall clock it started from.
    DateTime const first = SteadyUtcNow();
    DateTime const second = SteadyUtcNow();
    // Equality is allowed because two calls in a row may fall on the same tick.
    EXPECT_LE(first.GetTicks(), second.GetTicks());
    // Tick counts of this size exceed what a double holds exactly, but the rounding is around a
    // hundred ticks, far below the tolerance of two seconds.
    EXPECT_NEAR(static_cast<double>(second.GetTicks()), static_cast<double>(DateTime::UtcNow().GetTicks()),
                2.0 * Second);
}

// A disk whose device number changed between two samples, or that was read too soon after its
// last sample, gives no rates; the first keeps the new sample as its baseline, the second the
// old one.
TEST_F(DiskRatesTest, AnotherDeviceOrAWindowTooShortGivesNoRates)
{
    RecordedHost& target = DiscoveredHost();
    ASSERT_EQ(target._disks.Count(), 1);
    UnixDisk& disk = *target._disks[0];
    PollResults results{NeverNull<Target>(&target)};
    // Each call sets both samples anew, because a comparison may rewrite the disk's current
    // sample. hasPrevious has to be true, or the call would merely mark a first sample and compare
    // nothing.
    auto compare = [&](linux_poll_t const& previous, linux_poll_t const& current) {
        disk.hasPrevious = true;
        disk.previous = previous;
        disk.current = current;
        target.ComparePollResults(NeverNull<UnixDisk>(&disk), NeverNull<PollResults>(&results), 1,
                                  DateTime(Start + 120 * Second, false));
    };
    linux_poll_t before = Sample(Start, 1000, 8000, 10);
    before.device = "8:16";
    // Without the device change these counters would give a rate: 1200 reads in 120 s, the same
    // figures that yield 10 per second at the end of this test.
    linux_poll_t other = Sample(Start + 120 * Second, 2200, 17600, 70);
    other.device = "8:32";
    compare(before, other);
    EXPECT_EQ(results._deviceResults.Count(), 0);
    // The new device's sample stays current, so its own counters are what the next poll can
    // measure from.
    EXPECT_EQ(disk.current.read_ios, 2200u);
    EXPECT_EQ(LogCount("Device host1 sda is another device now (8:32, before 8:16); its counters start afresh"), 1);

    linux_poll_t soon = Sample(Start + 380000, 1004, 8032, 11);
    soon.device = "8:16";
    compare(before, soon);
    EXPECT_EQ(results._deviceResults.Count(), 0);
    // The current sample is put back to the earlier one, count and time alike. Keeping the one
    // taken 38 ms later would move the baseline with every poll that comes too soon.
    EXPECT_EQ(disk.current.read_ios, 1000u);
    EXPECT_EQ(disk.current.time.GetTicks(), Start);

    linux_poll_t later = Sample(Start + 120 * Second, 2200, 17600, 70);
    later.device = "8:16";
    compare(before, later);
    // Asserted before the list is indexed. The two refused comparisons added nothing, so this
    // result belongs to the last call.
    ASSERT_EQ(results._deviceResults.Count(), 1);
    EXPECT_DOUBLE_EQ(static_cast<LinuxDevicePollResult&>(*results._deviceResults[0])._readIOPS, 10.0);
}

TEST_F(DiskRatesTest, TheFirstComparisonOfADiskOnlyMarksItsPreviousSample)
{
    RecordedHost& target = DiscoveredHost();
    ASSERT_EQ(target._disks.Count(), 1);
    UnixDisk& disk = *target._disks[0];
    PollResults results{NeverNull<Target>(&target)};
    DateTime const time(Start, false);
    // Nothing precedes this sample, so the call sets hasPrevious and stamps the current and
    // aggregate samples with the poll's time, without adding a result.
    target.ComparePollResults(NeverNull<UnixDisk>(&disk), NeverNull<PollResults>(&results), 1, time);
    EXPECT_TRUE(disk.hasPrevious);
    EXPECT_EQ(results._deviceResults.Count(), 0);
    EXPECT_EQ(disk.current.time, time);
    EXPECT_EQ(disk.aggregateCurrent.time, time);
    disk.previous = disk.current;
    // A sample with time 0 takes the time passed to the comparison: 120 reads over the 120 s since
    // Start give 1 per second. A sample that has its own time keeps it, as the 38 ms case in the
    // test before shows.
    disk.current = Sample(0, 120, 960, 60);
    target.ComparePollResults(NeverNull<UnixDisk>(&disk), NeverNull<PollResults>(&results), 2,
                              DateTime(Start + 120 * Second, false));
    ASSERT_EQ(results._deviceResults.Count(), 1);
    EXPECT_DOUBLE_EQ(static_cast<LinuxDevicePollResult&>(*results._deviceResults[0])._readIOPS, 1.0);
}

TEST_F(DiskRatesTest, ANewDiskHasEmptySamplesAndCountsUsedKilobytes)
{
    HostFile("/etc/debian_version", "12\n");
    // The figures are total, free and used blocks, so this disk starts entirely free.
    script.disks = {{"sda", 100, 100, 0}};
    RecordedHost& target = AddFixtureTarget();
    ASSERT_TRUE(Discover(target));
    UnixDisk& disk = *target._disks[0];
    EXPECT_FALSE(disk.hasPrevious);
    // The counters are unsigned, so a sum of zero stands for four zero fields in each sample.
    for (linux_poll_t const* sample : {&disk.current, &disk.previous, &disk.aggregateCurrent, &disk.aggregatePrevious})
        EXPECT_EQ(sample->read_ios + sample->read_sectors + sample->write_ios + sample->in_flight, 0u);
    // One kilobyte is two blocks of 512 bytes: used goes from 0 to 2 and free from 100 to 98,
    // which keeps their sum at the disk's size.
    disk.IncrementUsed1KBlocks(1);
    EXPECT_EQ(disk.device._blocksUsed, 2u);
    EXPECT_EQ(disk.device._blocksFree, 98u);
}

} // namespace
} // namespace Qorva::Test
