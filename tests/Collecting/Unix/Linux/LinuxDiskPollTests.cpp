// The Linux disk poll over recorded stat files: the choice between a disk's own counters and
// the sum of its paths, stat lines of every kernel, a vanished disk, format errors and a lost
// connection; the path tree's leaves and depth.
#include <gtest/gtest.h>

#include <memory>

#include "Collecting/Unix/Linux/SysBlockDevice.h"
#include "LinuxDiskTesting.h"

namespace Qorva::Test {
namespace {

// Replays recorded stat files through LinuxSysStatsDisk and checks the rates that come out. A test
// writes one layer of files per poll, registers disks on a ready host and calls Poll, which moves
// the clock on by 10 seconds and returns the rates by disk name. A rate is therefore the
// difference of two neighbouring readings divided by 10, and a first poll has no rates to give.
// Layers build on each other, so a file that a layer does not write keeps its earlier text. The
// disk's mode, the trace and the access log show which source the numbers came from.
class LinuxDiskPollTest : public LinuxDiskTest
{
protected:
    // Stat files from poll 1 on, one line per disk a poll ("" leaves the file as it was).
    void StatFiles(std::vector<std::string> const& disks, std::vector<std::vector<std::string>> const& polls)
    {
        // The host name goes into the messages that the tests look for, such as "Device db1 sda".
        RecordedHostFolder(root.Path()).Host("db1");
        for (size_t p = 0; p < polls.size(); ++p) {
            RecordedHostFolder layer = RecordedHostFolder(root.Path()).Poll(static_cast<int>(p) + 1);
            // Each row of polls needs an entry for every disk, since polls[p][d] is read without a
            // bounds check.
            for (size_t d = 0; d < disks.size(); ++d)
                if (!polls[p][d].empty())
                    layer.File("/sys/block/" + disks[d] + "/stat", polls[p][d]);
        }
    }
    static std::string Stat(std::string const& name) { return "/sys/block/" + name + "/stat"; }

    // A path device record (only its names are used).
    std::unique_ptr<SysBlockDevice> PathDevice(LinuxDiskHost& host, std::string const& entry)
    {
        // The caller owns the device. The tests put bare pointers into paths, so the returned
        // pointers must be kept for as long as the tree is walked.
        return std::make_unique<SysBlockDevice>(NeverNull<LinuxSysStats>(&host.Back()), String(entry));
    }
};

TEST_F(LinuxDiskPollTest, APlainDiskWithIoKeepsToItsOwnCountersFromTheSecondPoll)
{
    // Reads go 100, 200, 260 and writes 50, 70, 70. Over 10 seconds each that makes 10 reads and 2
    // writes a second in the second poll, then 6 reads a second in the third.
    StatFiles({"sda"}, {{StatLine(100, 50)}, {StatLine(200, 70)}, {StatLine(260, 70)}});
    LinuxDiskHost& host = Host(root.Path());
    LinuxSysStatsDisk& disk = AddDisk(host, "sda", Stat("sda"));
    EXPECT_TRUE(Poll(host).empty());
    std::map<std::string, DiskRatesSeen> second = Poll(host);
    ASSERT_EQ(second.count("sda"), 1u);
    EXPECT_DOUBLE_EQ(second["sda"].readIOPS, 10.0);
    EXPECT_DOUBLE_EQ(second["sda"].writeIOPS, 2.0);
    // One difference above zero is enough to settle the mode, so the second poll already decides
    // it and the message appears once.
    EXPECT_EQ(disk.mode, LinuxSysStatsDisk::ModeOwnCounters);
    EXPECT_EQ(LogLines("Device db1 sda counters are non-zero").size(), 1u);
    EXPECT_DOUBLE_EQ(Poll(host)["sda"].readIOPS, 6.0);
}

// A counter that falls must not become a negative or huge rate, and a counter beyond 32 bits must
// not look like one that fell.
TEST_F(LinuxDiskPollTest, CountersThatGoDownGiveNoRateForOnePollAndWideOnesPass32Bits)
{
    // sda is replaced under its name before the third poll; sdb's reads pass 2^32.
    auto wide = [](uint64_t reads) {
        // StatLine takes unsigned counts, which end at 4294967295, so these lines are built from
        // 64-bit values here. Each read counts 8 sectors.
        return std::to_string(reads) + " 0 " + std::to_string(reads * 8) + " 5 0 0 0 0 0 0 0\n";
    };
    // 2^32 is 4294967296, so sdb crosses it between the first two polls: 4294967300 - 4294967290
    // is 10 reads, or 1 a second. Cut to 32 bits, the second value would be 4 and seem to have
    // gone down.
    StatFiles({"sda", "sdb"}, {{StatLine(200, 70), wide(4294967290ULL)},
                               {StatLine(300, 80), wide(4294967300ULL)},
                               {StatLine(100, 10), wide(4294967310ULL)},
                               {StatLine(160, 10), ""}});
    LinuxDiskHost& host = Host(root.Path());
    AddDisk(host, "sda", Stat("sda"));
    AddDisk(host, "sdb", Stat("sdb"));
    EXPECT_TRUE(Poll(host).empty());
    std::map<std::string, DiskRatesSeen> second = Poll(host);
    EXPECT_DOUBLE_EQ(second["sda"].readIOPS, 10.0);
    EXPECT_DOUBLE_EQ(second["sdb"].readIOPS, 1.0);
    EXPECT_DOUBLE_EQ(second["sdb"].readBlocksPS, 8.0);

    // The reads of sda fall from 300 to 100, so it is left out of this poll, while sdb is still
    // measured in the same poll.
    std::map<std::string, DiskRatesSeen> replaced = Poll(host);
    EXPECT_EQ(replaced.count("sda"), 0u);
    EXPECT_DOUBLE_EQ(replaced["sdb"].readIOPS, 1.0);
    EXPECT_EQ(LogCount("Device db1 sda counters went down since the previous poll; no rates for this poll."), 1);

    // Measured from the new values.
    std::map<std::string, DiskRatesSeen> after = Poll(host);
    // 160 - 100 is 60 reads in 10 seconds, and 60 * 8 = 480 sectors give 48 blocks a second. The
    // fallen reading thus became the new baseline.
    EXPECT_DOUBLE_EQ(after["sda"].readIOPS, 6.0);
    EXPECT_DOUBLE_EQ(after["sda"].readBlocksPS, 48.0);
    EXPECT_EQ(LogCount("counters went down"), 1);
}

TEST_F(LinuxDiskPollTest, StatLinesOfNewerKernelsAreReadAndShortOnesAreAFatalFormatError)
{
    struct Case
    {
        std::string line;
        bool accepted;
    };
    // Eleven numbers are the least a line may hold. StatLine writes eleven and its last argument
    // appends more; the third line has exactly eleven behind leading blanks and the fourth is one
    // short.
    std::vector<Case> const cases = {
        {StatLine(100, 0, 0, 4), true}, // 15 numbers
        {StatLine(100, 0, 0, 6), true}, // 17 numbers
        {"  100 0 800 100 0 0 0 0 0 0 0\n", true},
        {"100 0 800 100 0 0 0 0 0 0\n", false}, // 10 numbers
        {"garbage\n", false},
    };
    for (Case const& c : cases) {
        // Every case gets its own folder and host, because a host that met a bad line stays in its
        // error status and is not polled again.
        TemporaryDirectory folder("linuxdisk-line");
        RecordedHostFolder(folder.Path())
            .Host("db1")
            .File("/sys/block/sda/stat", c.line)
            .File("/sys/block/sdb/stat", StatLine(1, 1));
        LinuxDiskHost& host = Host(folder.Path());
        AddDisk(host, "sda", Stat("sda"));
        AddDisk(host, "sdb", Stat("sdb"));
        // The trace is shared by all cases; without this the messages of an earlier bad line would
        // add to the counts of 1 below.
        state.Trace().Clear();
        Poll(host);
        std::map<std::string, DiskRatesSeen> second = Poll(host);
        EXPECT_EQ(second.count("sda"), c.accepted ? 1u : 0u) << c.line;
        // The poll ends at the bad line: later disks get no result either.
        EXPECT_EQ(second.count("sdb"), c.accepted ? 1u : 0u) << c.line;
        if (c.accepted)
            continue;
        // The first poll already ended there (and the error status stops later polls).
        EXPECT_EQ(LogLines("[ERROR] Unexpected format in /sys/block/sda/stat.").size(), 1u) << c.line;
        // The logged line has no line break, so the last character of the recorded text is cut off
        // before comparing.
        EXPECT_EQ(LogLines("[ERROR] line: " + c.line.substr(0, c.line.size() - 1)).size(), 1u) << c.line;
        EXPECT_EQ(host.GetStatus(), UnixTarget::StatusError) << c.line;
    }
}

TEST_F(LinuxDiskPollTest, AMultipathDiskWhoseOwnCountersStayStillSwitchesToTheSumOfItsPaths)
{
    // The file of dm-0 stands still at 5 and 5 while its paths move. In the second poll sda does
    // 100 reads, and sdb 100 reads and 20 writes; in the third only sda does 100 more reads.
    StatFiles({"dm-0", "sda", "sdb"}, {{StatLine(5, 5), StatLine(1000, 10, 4), StatLine(2000, 10, 0)},
                                       {"", StatLine(1100, 10, 4), StatLine(2100, 30, 2)},
                                       {"", StatLine(1200, 10, 6), StatLine(2100, 30, 0)}});
    LinuxDiskHost& host = Host(root.Path());
    // The disk is shown as mpatha, but its own counters come from the file of dm-0.
    LinuxSysStatsDisk& disk = AddDisk(host, "mpatha", Stat("dm-0"));
    std::unique_ptr<SysBlockDevice> top = PathDevice(host, "dm-0");
    std::unique_ptr<SysBlockDevice> sda = PathDevice(host, "sda");
    std::unique_ptr<SysBlockDevice> sdb = PathDevice(host, "sdb");
    top->paths.Add(sda.get());
    top->paths.Add(sdb.get());
    // The walk starts at dm-0 itself, yet only its two leaves become path disks.
    disk.AddPaths(NeverNull<SysBlockDevice>(top.get()), 0);
    ASSERT_EQ(disk.pathDisks.Count(), 2);

    EXPECT_TRUE(Poll(host).empty());
    std::map<std::string, DiskRatesSeen> second = Poll(host);
    // The switch needs a second reading of both sources, as only a difference shows that the paths
    // moved and the disk did not.
    EXPECT_EQ(disk.mode, LinuxSysStatsDisk::ModeAggregate);
    EXPECT_EQ(LogLines("Switch device db1 mpatha over to aggregate of child devices due to OS counter bug.").size(),
              1u);
    // The queue depth checked further down is the whole part of its quotient: 640 / 220 is 2.9 and
    // 2 is expected.
    EXPECT_DOUBLE_EQ(second["mpatha"].readIOPS, 20.0); // 200 reads in 10 s
    EXPECT_DOUBLE_EQ(second["mpatha"].writeIOPS, 2.0);
    // In flight weighted by each path's I/O: (4 * 100 + 2 * 120) / 220.
    EXPECT_DOUBLE_EQ(second["mpatha"].queueDepth, 2.0);

    // The second poll still read dm-0 to make the choice, so its entries must go before the third
    // poll is checked.
    host.ClearAccessLog();
    std::map<std::string, DiskRatesSeen> third = Poll(host);
    EXPECT_DOUBLE_EQ(third["mpatha"].readIOPS, 10.0);
    EXPECT_DOUBLE_EQ(third["mpatha"].queueDepth, 6.0); // only sda moved
    for (std::string const& line : host.AccessLog())
        EXPECT_EQ(line.find("dm-0"), std::string::npos) << line; // its own file is no longer read
}

// Without any I/O nothing tells a quiet disk from one with stuck counters, so the choice has to
// stay open.
TEST_F(LinuxDiskPollTest, AnIdleDiskStaysUndecidedAndKeepsReadingBothSources)
{
    // Only the first poll has files; later polls read the same values again and every difference
    // is zero.
    StatFiles({"dm-0", "sda"}, {{StatLine(5, 5), StatLine(7, 7)}});
    LinuxDiskHost& host = Host(root.Path());
    LinuxSysStatsDisk& disk = AddDisk(host, "mpatha", Stat("dm-0"));
    std::unique_ptr<SysBlockDevice> top = PathDevice(host, "dm-0");
    std::unique_ptr<SysBlockDevice> sda = PathDevice(host, "sda");
    top->paths.Add(sda.get());
    disk.AddPaths(NeverNull<SysBlockDevice>(top.get()), 0);
    Poll(host);
    for (int poll = 0; poll < 2; ++poll) {
        // Clearing the log in each round proves that both files are opened in that very poll and
        // not just once at the start.
        host.ClearAccessLog();
        std::map<std::string, DiskRatesSeen> seen = Poll(host);
        EXPECT_DOUBLE_EQ(seen["mpatha"].readIOPS + seen["mpatha"].writeIOPS, 0.0);
        std::vector<std::string> const log = host.AccessLog();
        EXPECT_NE(std::find(log.begin(), log.end(), "open: /sys/block/sda/stat"), log.end());
        EXPECT_NE(std::find(log.begin(), log.end(), "open: /sys/block/dm-0/stat"), log.end());
    }
    EXPECT_EQ(disk.mode, LinuxSysStatsDisk::ModeUndecided);
}

TEST_F(LinuxDiskPollTest, OnlyLeafPathsArePolledTheLaterOfTwoNamesaKeptAndDeepNestingIsLeftOut)
{
    // No stat files are recorded, because this test builds the path list and never polls.
    RecordedHostFolder(root.Path()).Host("db1");
    LinuxDiskHost& host = Host(root.Path());
    LinuxSysStatsDisk& disk = AddDisk(host, "mpatha", Stat("dm-0"));
    // Owns all devices of the tree. The vector may move its unique pointers as it grows, but the
    // devices stay where they are, so the bare pointers below remain valid.
    std::vector<std::unique_ptr<SysBlockDevice>> devices;
    auto device = [&](std::string const& entry) {
        devices.push_back(PathDevice(host, entry));
        return devices.back().get();
    };
    SysBlockDevice* top = device("dm-0");
    SysBlockDevice* middle = device("dm-1");
    SysBlockDevice* first = device("sda");
    SysBlockDevice* second = device("sdb");
    // Two leaves now show the name sda: the real sda below dm-1, and sdb through its dmName. The
    // walk meets sdb later.
    second->dmName = String("sda"); // shows as sda too
    second->useDmName = true;
    middle->paths.Add(first);
    top->paths.Add(middle);
    top->paths.Add(second);
    // A chain of 17 levels whose leaf is never reached.
    SysBlockDevice* link = top;
    // Builds dm-10 to dm-26, each the only path of the one before, and hangs sdz below the last.
    for (int level = 0; level < 17; ++level) {
        SysBlockDevice* next = device("dm-" + std::to_string(10 + level));
        link->paths.Add(next);
        link = next;
    }
    link->paths.Add(device("sdz"));
    disk.AddPaths(NeverNull<SysBlockDevice>(top), 0);

    // Of the three leaves sda, sdb and sdz one remains. It has the shown name sda but the stat
    // path of sdb, so the name comes from dmName and the path from the device's entry.
    ASSERT_EQ(disk.pathDisks.Count(), 1);
    EXPECT_EQ(Text(disk.pathDisks[0]->name), "sda");
    EXPECT_EQ(Text(disk.pathDisks[0]->statPath), "/sys/block/sdb/stat");
    EXPECT_EQ(LogLines("[ERROR] Recursion level limit exceeded.").size(), 1u);
}

// What comes back under a vanished disk's name may be another device: its first reading is a
// baseline, never the end of a window across the absence.
TEST_F(LinuxDiskPollTest, AVanishedDiskIsLeftOutAndMeasuredAfreshWhenItIsBack)
{
    StatFiles({"sda", "sdb"}, {{StatLine(100, 0), StatLine(100, 0)},
                               {StatLine(200, 0), StatLine(300, 0)},
                               {StatLine(300, 0), ""},
                               {StatLine(400, 0), StatLine(700, 0)},
                               {StatLine(500, 0), StatLine(800, 0)}});
    // Takes the file away in the third poll only; the fourth layer writes it again with other
    // counters.
    RecordedHostFolder(root.Path()).Poll(3).Gone("/sys/block/sdb/stat");
    LinuxDiskHost& host = Host(root.Path());
    AddDisk(host, "sda", Stat("sda"));
    AddDisk(host, "sdb", Stat("sdb"));
    // A third disk on the file of sda, registered after sdb, shows that the poll carries on past
    // the missing file.
    AddDisk(host, "sdc", Stat("sda"));
    Poll(host);
    EXPECT_EQ(Poll(host).size(), 3u);
    std::map<std::string, DiskRatesSeen> gap = Poll(host);
    EXPECT_EQ(gap.count("sdb"), 0u);
    EXPECT_EQ(gap.count("sda") + gap.count("sdc"), 2u);
    EXPECT_EQ(LogLines("Failed to open file db1: /sys/block/sdb/stat for reading.").size(), 1u);
    // A missing file costs only that disk its result, unlike a malformed line, which puts the
    // whole host into the error status.
    EXPECT_EQ(host.GetStatus(), UnixTarget::StatusReady);
    std::map<std::string, DiskRatesSeen> back = Poll(host);
    // The reading of 700 only sets the baseline. Measured against the 300 from before the gap it
    // would report 400 reads that may belong to two devices.
    EXPECT_EQ(back.count("sdb"), 0u);
    EXPECT_DOUBLE_EQ(back["sda"].readIOPS, 10.0);
    std::map<std::string, DiskRatesSeen> after = Poll(host);
    ASSERT_EQ(after.count("sdb"), 1u);
    // 800 - 700 is 100 reads in 10 seconds.
    EXPECT_DOUBLE_EQ(after["sdb"].readIOPS, 10.0);
}

// A fetch that stops at a stat line of another format leaves the disk's samples as the last
// good poll left them: a later poll never measures from a cleared sample.
TEST_F(LinuxDiskPollTest, AFailedFetchLeavesTheSamplesAsTheyWere)
{
    StatFiles({"sda"}, {{StatLine(100, 0)}, {StatLine(200, 0)}});
    LinuxDiskHost& host = Host(root.Path());
    LinuxSysStatsDisk& disk = AddDisk(host, "sda", Stat("sda"));
    // Two polls are needed so that both samples are filled before they are copied.
    Poll(host);
    Poll(host);
    linux_poll_t const current = disk.current;
    linux_poll_t const previous = disk.previous;
    // The second layer is still the current one, so rewriting its file changes what the next fetch
    // reads.
    RecordedHostFolder(root.Path()).Poll(2).File(Stat("sda"), "garbage\n");
    EXPECT_EQ(disk.Fetch(), LinuxSysStatsDisk::FetchFailed);
    EXPECT_TRUE(disk.hasPrevious);
    EXPECT_EQ(disk.current.read_ios, current.read_ios);
    // The time is compared as well as the counters, since the length of the next window is worked
    // out from it.
    EXPECT_EQ(disk.current.time.GetTicks(), current.time.GetTicks());
    EXPECT_EQ(disk.previous.read_ios, previous.read_ios);
    EXPECT_EQ(disk.previous.time.GetTicks(), previous.time.GetTicks());
}

TEST_F(LinuxDiskPollTest, ALostConnectionEndsThePollWithoutAReport)
{
    StatFiles({"sda", "sdb"}, {{StatLine(100, 0), StatLine(100, 0)}});
    LinuxDiskHost& host = Host(root.Path());
    AddDisk(host, "sda", Stat("sda"));
    AddDisk(host, "sdb", Stat("sdb"));
    Poll(host);
    host.ClearAccessLog();
    // From here on the host's accesses fail as with a broken connection, which must not be taken
    // for a missing file.
    host.FailFromAccess(1);
    int const reports = collector->Count("OnCommunicationError");
    EXPECT_TRUE(Poll(host).empty());
    // The condition is never true, so this waits the full 50 ms and gives a late report the time
    // to arrive before the count is compared.
    collector->PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(collector->Count("OnCommunicationError"), reports);
    EXPECT_TRUE(LogLines("Failed to open file").empty());
    // Once the access for sda has failed, the poll must stop without trying the next disk.
    for (std::string const& line : host.AccessLog())
        EXPECT_EQ(line.find("sdb"), std::string::npos) << line;
}

} // namespace
} // namespace Qorva::Test
