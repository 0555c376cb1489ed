/*
 * Checks the reading of a block device's stat line and the filter that drops entries which are not
 * disks. The stat tests take lines as the kernel prints them and lines built by Numbers, and look
 * at both the return value and the row that was passed in. The name test is a plain table, in
 * which the near misses around disk names matter most.
 */
#include <gtest/gtest.h>

#include <string>

#include "Collecting/Unix/Linux/Parse/SysBlockEntryName.h"
#include "Collecting/Unix/Linux/Parse/SysBlockStat.h"

namespace Qorva {
namespace {

// Joins the multiples of ten: a count of 3 gives "10 20 30". The separator goes only between
// numbers, so a rejected line fails for its count or its separator and not for a stray one at an
// end.
std::string Numbers(int count, const char* separator = " ")
{
    std::string line;
    for (int i = 1; i <= count; ++i)
        line += (i > 1 ? separator : "") + std::to_string(i * 10);
    return line;
}

TEST(SysBlockStat, ElevenOrMoreNumbersFillTheRow)
{
    // As the kernel prints it: right-aligned counters.
    const std::string kernel411 = "   12907     3526  1226718     6912    21474    23960  1092946    41848        0    23124    48764";
    // Each line extends the previous one, to 15 and then 17 numbers. The added columns must not
    // shift or change the first eleven, so one set of expected values serves the three.
    const std::string kernel55 = kernel411 + "        0        0        0        0";
    const std::string kernel61 = kernel55 + "     2301     1542";
    for (const std::string& line : {kernel411, kernel55, kernel61}) {
        SysBlockStatRow row;
        ASSERT_TRUE(ParseSysBlockStatLine(line, row)) << line;
        EXPECT_EQ(row.readIos, 12907u);
        EXPECT_EQ(row.readMerges, 3526u);
        EXPECT_EQ(row.readSectors, 1226718u);
        EXPECT_EQ(row.readTicks, 6912u);
        EXPECT_EQ(row.writeIos, 21474u);
        EXPECT_EQ(row.writeMerges, 23960u);
        EXPECT_EQ(row.writeSectors, 1092946u);
        EXPECT_EQ(row.writeTicks, 41848u);
        EXPECT_EQ(row.inFlight, 0u);
        EXPECT_EQ(row.ioTicks, 23124u);
        EXPECT_EQ(row.timeInQueue, 48764u);
    }
}

TEST(SysBlockStat, WideCountersKeepIoCountsAndSectorsWhole)
{
    // A busy 64-bit host: I/O counts and sectors beyond 2^32 stay exact, so a count that passes
    // 2^32 is not taken for one that went down.
    SysBlockStatRow row;
    // 4294967298 is 2^32 + 2 and would shrink to 2 in 32 bits; 8589934592 is 2^33 and would become
    // 0. The read sectors hold the largest 64-bit value.
    ASSERT_TRUE(ParseSysBlockStatLine("4294967298 0 18446744073709551615 0 7 0 8589934592 0 3 0 0", row));
    EXPECT_EQ(row.readIos, 4294967298u);
    EXPECT_EQ(row.readSectors, 18446744073709551615u);
    EXPECT_EQ(row.writeIos, 7u);
    EXPECT_EQ(row.writeSectors, 8589934592u);
    EXPECT_EQ(row.inFlight, 3u);
}

// Only the first eleven fields must be numbers that fit 64 bits, separated by white space. What
// follows is not looked at, so a tail of 5000 letters is accepted, while an x in sixth place is
// not.
TEST(SysBlockStat, OtherLinesAreUnexpectedFormats)
{
    struct Case
    {
        const char* what;
        std::string line;
        bool accepted;
    };
    const Case cases[] = {
        {"ten numbers (a missing field)", Numbers(10), false},
        {"empty", "", false},
        {"garbage", "not a stat line", false},
        {"a word among the first eleven", "1 2 3 4 5 x 7 8 9 10 11", false},
        {"comma-separated", Numbers(11, ","), false},
        {"negative count", "-1 2 3 4 5 6 7 8 9 10 11", false},
        {"number beyond 64 bits", "18446744073709551616 2 3 4 5 6 7 8 9 10 11", false},
        {"a 5 KB number", std::string(5000, '9') + " " + Numbers(10), false},
        {"eleven numbers then a 5 KB tail", Numbers(11) + " " + std::string(5000, 'x'), true},
        {"a 5 KB line of numbers", Numbers(1000), true},
        {"tabs and a line end", Numbers(11, "\t") + "\n", true},
    };
    for (const Case& c : cases) {
        SysBlockStatRow row;
        // A preset that shows early writes: if fields were stored while reading, the ten-number
        // line would leave 10 here instead of 77.
        row.readIos = 77;
        EXPECT_EQ(ParseSysBlockStatLine(c.line, row), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_EQ(row.readIos, 77u) << c.what << ": a rejected line leaves the row alone";
        }
    }
}

// A name is dropped when it holds one of the unwanted words, unless it is a disk prefix followed
// by letters alone. "sdfd" contains fd but is kept as a disk; "sdfd1" has a digit after the
// letters, loses the exception and is dropped.
TEST(SysBlockEntryName, DropsNonDisksButNeverALetteredDiskName)
{
    struct Case
    {
        const char* name;
        bool dropped;
    };
    const Case cases[] = {
        // Not disks.
        {"ram0", true},
        {"loop1", true},
        {"sr0", true},
        {"fd0", true},
        {"zram0", true},
        {"mtdblock0", true},
        {"md127", false},
        // Disks whose letters past the 26th hold a dropped pair.
        {"sdfd", false},
        {"sdsr", false},
        {"sdtd", false},
        {"sdram", false},
        {"vdfd", false},
        {"xvdfd", false},
        {"hdtd", false},
        {"sda", false},
        // Only letters after the prefix keep the exception.
        {"sdfd1", true},
        {"sdfd@", true},
        {"sd-fd", true},
        {"sdsr0", true},
        {"nvme0n1", false},
        {"dm-3", false},
        {"cciss!c0d0", false},
        {"sd", false},
        {"fd", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDroppedBlockEntryName(c.name), c.dropped) << c.name;
    }
}

} // namespace
} // namespace Qorva
