/*
 * Feeds single lines of /proc/stat, /proc/partitions and /proc/diskstats to the disk-statistics
 * parsers and compares what comes back with tables of expected results. The parsers are free
 * functions that judge one line at a time and keep nothing between calls, so the cases can stand
 * in any order. Real-looking lines sit beside short, oversized and empty ones, because a line that
 * doesn't fit must be refused or classed as something else, not half read. Where a parser fills
 * arguments of the caller, the tests load them with a marker first to see whether a refused line
 * leaves them alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/ProcDiskCounters.h"
#include "Collecting/Unix/Linux/Parse/ProcDiskstats.h"
#include "Collecting/Unix/Linux/Parse/ProcPartitions.h"
#include "Collecting/Unix/Linux/Parse/ProcStatsDisks.h"

namespace Qorva {
namespace {

// One unbroken 5000-byte word without digits or blanks, so a line built with it holds a single
// token far over the 255-byte name limit.
const std::string Long(5000, 'd');

TEST(ProcStatsDisks, LineKinds)
{
    using K = ProcStatsLineKind;
    struct Case
    {
        std::string line;
        K kind;
        // Compared only for kinds other than Other, so the empty braces are filler. All four
        // numbers must be present and fit 32 bits: "disk 3 0 7" has three, and 4294967296 is one
        // past UINT32_MAX, so both lines become Other instead of yielding partial or wrapped
        // counts.
        std::array<uint32_t, 4> counts;
    } const cases[] = {
        {"disk 3 0 7 0", K::DiskCounts, {3, 0, 7, 0}},
        {"disk_rio 1200 0 300 0", K::ReadIos, {1200, 0, 300, 0}},
        {"disk_rblk 9600 0 2400 0", K::ReadSectors, {9600, 0, 2400, 0}},
        {"disk_wio 300 0 2 0", K::WriteIos, {300, 0, 2, 0}},
        {"disk_wblk 2400 0 16 0", K::WriteSectors, {2400, 0, 16, 0}},
        {"disk 3 0 7", K::Other, {}},
        {"disk 3 0 7 x", K::Other, {}},
        {"disk 4294967296 0 0 0", K::Other, {}},
        {"disk " + Long, K::Other, {}},
        {"cpu  1234 0 567 89012", K::Other, {}},
        {"disk_rio", K::Other, {}},
        {"", K::Other, {}},
    };
    for (auto const& c : cases) {
        ProcStatsLine const line = ParseProcStatsLine(c.line);
        // Cutting the text keeps the 5000-byte case from flooding the failure message; substr(0,
        // 40) is also valid on the empty line.
        EXPECT_EQ(line.kind, c.kind) << c.line.substr(0, 40);
        if (c.kind != K::Other) {
            EXPECT_EQ(line.counts, c.counts) << c.line;
        }
    }
}

TEST(ProcStatsDisks, DiskIoEntries)
{
    using Entry = std::optional<std::array<uint32_t, 5>>;
    // Never taken for a "disk " line.
    ProcStatsLine const line =
        ParseProcStatsLine("disk io: (3,0):(1500,1200,9600,300,2400) (3,1):(x) (8,0):(12,10,80,2,16)  (8,16):(1,2,3,4)");
    ASSERT_EQ(line.kind, ProcStatsLineKind::DiskIo);
    // A malformed group keeps its slot as nullopt, so positions still match the groups of the
    // line. The second group holds no number and the fourth has four values where five are needed.
    // The double blank before the fourth group adds no slot, and the pair in front of the colon
    // isn't part of the array.
    std::vector<Entry> const expected = {
        Entry{{1500, 1200, 9600, 300, 2400}},
        std::nullopt,
        Entry{{12, 10, 80, 2, 16}},
        std::nullopt,
    };
    EXPECT_EQ(line.entries, expected);
    EXPECT_TRUE(ParseProcStatsLine("disk io: ").entries.empty());
    // Text that forms no group still counts as one unreadable entry, while the bare key above
    // gives no entries at all.
    EXPECT_EQ(ParseProcStatsLine("disk io: " + Long).entries, std::vector<Entry>{std::nullopt});
}

TEST(ProcDiskCounters, FourteenValuesOfBothFiles)
{
    struct Case
    {
        std::string line;
        // Decides which word is the name: the third for Diskstats, the fourth for Partitions,
        // where a block count stands between the minor number and the name.
        ProcDiskLayout layout;
        bool read;
        const char* name;
        // The four checked counters are the 1st, 3rd, 8th and 9th numbers after the name. The
        // nvme0n1 row shows the positions best, as its numbers differ: 9, 7, 2 and 1.
        uint32_t readIos;
        uint64_t readSectors;
        uint32_t writeTicks;
        uint32_t inFlight;
    } const cases[] = {
        {"   8       0 sda 2346 1247 28710 12960 1534 3427 39224 27590 0 25980 40550", ProcDiskLayout::Diskstats,
         true, "sda", 2346, 28710, 27590, 0},
        // Later kernels add discard and flush counters: ignored.
        {" 259       0 nvme0n1 9 8 7 6 5 4 3 2 1 0 11 0 0 0 0 0 0", ProcDiskLayout::Diskstats, true, "nvme0n1", 9, 7,
         2, 1},
        {"   8       1 sda1 2300 28100 1500 39000", ProcDiskLayout::Diskstats, false, "", 0, 0, 0, 0},
        {"   8     0   17921835 sda 2346 1247 28710 12960 1534 3427 39224 27590 0 25980 40550",
         ProcDiskLayout::Partitions, true, "sda", 2346, 28710, 27590, 0},
        {"   8     0   17921835 sda", ProcDiskLayout::Partitions, false, "", 0, 0, 0, 0},
        {"major minor  #blocks  name     rio rmerge rsect ruse wio wmerge wsect wuse running use aveq",
         ProcDiskLayout::Partitions, false, "", 0, 0, 0, 0},
        // A name over 255 bytes is refused, never cut.
        {"8 0 " + Long + " 1 2 3 4 5 6 7 8 9 10 11", ProcDiskLayout::Diskstats, false, "", 0, 0, 0, 0},
        {"8 0 1 " + Long + " 1 2 3 4 5 6 7 8 9 10 11", ProcDiskLayout::Partitions, false, "", 0, 0, 0, 0},
        {"", ProcDiskLayout::Diskstats, false, "", 0, 0, 0, 0},
    };
    for (auto const& c : cases) {
        ProcDiskCountersRow row;
        // A refused line must leave the name as it was, even in the sda1 row, where the name is
        // readable and only the counters are too few.
        row.name = "untouched";
        EXPECT_EQ(ParseProcDiskCountersLine(c.line, c.layout, row), c.read) << c.line.substr(0, 60);
        if (!c.read) {
            EXPECT_EQ(row.name, "untouched");
            continue;
        }
        EXPECT_EQ(row.name, c.name);
        EXPECT_EQ(row.counters.readIos, c.readIos);
        EXPECT_EQ(row.counters.readSectors, c.readSectors);
        EXPECT_EQ(row.counters.writeTicks, c.writeTicks);
        EXPECT_EQ(row.counters.inFlight, c.inFlight);
    }
}

TEST(ProcDiskstats, DiscoveryLines)
{
    using K = DiskstatsDiscoveryKind;
    struct Case
    {
        std::string line;
        K kind;
        const char* name;
        // Reads and writes are the 1st and 5th numbers after the name: 2346 and 1534 in the sda
        // row.
        uint64_t reads;
        uint64_t writes;
    } const cases[] = {
        {"   8       0 sda 2346 1247 28710 12960 1534 3427 39224 27590 0 25980 40550", K::Disk, "sda", 2346, 1534},
        {"   8      16 sdb 0 0 0 0 0 0 0 0 0 0 0", K::Disk, "sdb", 0, 0},
        {"   8       1 sda1 2300 28100 1500 39000", K::Partition, "", 0, 0},
        // A name ending in a digit is a partition, counters or not.
        {"   3      64 hdb1 2346 1247 28710 12960 1534 3427 39224 27590 0 25980 40550", K::Partition, "", 0, 0},
        {"   8       0 sda", K::Skipped, "", 0, 0},
        {"   8       0", K::Skipped, "", 0, 0},
        {"8 0 " + Long + " 1 2 3 4 5", K::Skipped, "", 0, 0},
        {"", K::Skipped, "", 0, 0},
    };
    for (auto const& c : cases) {
        std::string name = "untouched";
        // Starting from a nonzero value makes the sdb row meaningful: its expected zeros have to
        // be written by the parser and can't be left over.
        uint64_t reads = 7;
        uint64_t writes = 7;
        EXPECT_EQ(ParseDiskstatsDiscoveryLine(c.line, name, reads, writes), c.kind) << c.line.substr(0, 60);
        if (c.kind == K::Disk) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(reads, c.reads);
            EXPECT_EQ(writes, c.writes);
        } else {
            // Holds for partitions as well as skipped lines: hdb1 carries a full set of counters,
            // yet its name isn't handed back.
            EXPECT_EQ(name, "untouched");
        }
    }
}

TEST(ProcPartitions, EntriesWithStatisticsAndCcissNames)
{
    struct Case
    {
        std::string line;
        // A row needs statistics behind the name to be read. The same sda line is accepted with
        // its counters and refused without them, and the heading line fails because its columns
        // aren't numbers.
        bool read;
        uint32_t major;
        uint32_t minor;
        const char* name;
    } const cases[] = {
        {"   8     0   17921835 sda 2346 1247 28710 12960 1534 3427 39224 27590 0 25980 40550", true, 8, 0, "sda"},
        {" 104     0   35561280 cciss/c0d0 100 0 0 0 0 0 0 0 0 0 0", true, 104, 0, "cciss/c0d0"},
        {"   8     0   17921835 sda", false, 0, 0, ""},
        {"major minor  #blocks  name     rio rmerge rsect", false, 0, 0, ""},
        {"   8     0   17921835 " + Long + " 1", false, 0, 0, ""},
        {"", false, 0, 0, ""},
    };
    for (auto const& c : cases) {
        ProcPartitionsEntry entry;
        EXPECT_EQ(ParseProcPartitionsEntry(c.line, entry), c.read) << c.line.substr(0, 60);
        if (c.read) {
            EXPECT_EQ(entry.major, c.major);
            EXPECT_EQ(entry.minor, c.minor);
            EXPECT_EQ(entry.name, c.name);
        }
    }

    using C = CcissNameKind;
    struct Name
    {
        const char* name;
        // Partition is also the answer for names that mention cciss without having the whole-disk
        // form at the start, such as cciss/c0, cciss/x and ida/cciss/c0d0. A trailing p needs a
        // digit after it to mean a partition, so cciss/c0d0p is still a whole disk.
        C kind;
    } const names[] = {
        {"sda", C::NotCciss},          {"cciss/c0d0", C::WholeDisk}, {"cciss/c1d12", C::WholeDisk},
        {"cciss/c0d0p1", C::Partition}, {"cciss/c0", C::Partition},  {"ida/cciss/c0d0", C::Partition},
        {"cciss/x", C::Partition},      {"cciss/c0d0p", C::WholeDisk},
    };
    for (auto const& n : names)
        EXPECT_EQ(ClassifyCcissName(n.name), n.kind) << n.name;
}

} // namespace
} // namespace Qorva
