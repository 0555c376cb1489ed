/*
 * Checks how sysstat's device table is parsed and how it answers whether a major and minor number
 * mean a whole disk. ParseIOConf turns lines into a listing with a kind for each line and an entry
 * for each usable one, and IsWholeDisk then searches those entries, following short lines to the
 * full line they refer to. The tests go from single lines, through the fields and lookups of small
 * tables, to the table installed on the machine, which ReadLines loads.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/SysstatIoconf.h"

namespace Qorva {
namespace {

// A file that cannot be opened gives an empty list. getline removes the line feed, so a blank line
// arrives as "", which the parser calls malformed, unlike "\n".
std::vector<std::string> ReadLines(const char* path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Folds the answers into yes or no: a circular reference counts as false here, just like a
// partition.
bool Whole(std::vector<IOConfMajorEntry> const& entries, uint32_t major, uint32_t minor)
{
    return IsWholeDisk(entries, major, minor) == WholeDiskAnswer::Whole;
}

// Three numbers make a short line, and a full line needs its description as well. The kind alone
// is compared, not the entry's content.
TEST(SysstatIoconf, LinesOfEachKind)
{
    struct Case
    {
        const char* what;
        std::string line;
        IOConfLineKind kind;
    };
    // Words may be up to 63 characters long. The pair of 63 and 64 pins that limit for a text
    // field, and 64 is tried again in the description and in the word of a short line.
    const std::string long64(64, 'n');
    const std::string long63(63, 'n');
    const Case cases[] = {
        {"comment", "# sysstat.ioconf", IOConfLineKind::Comment},
        {"line feed", "\n", IOConfLineKind::Comment},
        {"empty line", "", IOConfLineKind::Malformed},
        {"short line", "65:8:1:", IOConfLineKind::Indirect},
        {"short line, three fields", "65:8:1", IOConfLineKind::Indirect},
        {"short line with a word", "65:8:1:sdq", IOConfLineKind::Indirect},
        {"full line", "8:sd:*:0:a:16:*:16:SCSI - Controller %d", IOConfLineKind::Real},
        {"full line, negative controller", "8:sd:*:-1:a:16:*:16:x", IOConfLineKind::Real},
        {"full line without description", "8:sd:*:0:a:16:*:16:", IOConfLineKind::Malformed},
        {"two fields", "8:16", IOConfLineKind::Malformed},
        {"garbage", "dev8-0=sda", IOConfLineKind::Malformed},
        {"major beyond 32 bits", "4294967296:8:1", IOConfLineKind::Malformed},
        {"text field of 63", "8:" + long63 + ":*:0:a:16:*:16:x", IOConfLineKind::Real},
        {"text field of 64", "8:" + long64 + ":*:0:a:16:*:16:x", IOConfLineKind::Malformed},
        {"description word of 64", "8:sd:*:0:a:16:*:16:" + long64, IOConfLineKind::Malformed},
        {"short-line word of 64", "65:8:1:" + long64, IOConfLineKind::Malformed},
        {"a 5 KB line", "8:sd:*:0:a:16:*:16:" + std::string(5000, 'x'), IOConfLineKind::Malformed},
        {"a name with blanks", "8:s d:*:0:a:16:*:16:SCSI disks", IOConfLineKind::Real},
    };
    for (const Case& c : cases) {
        IOConfMajorEntry entry;
        EXPECT_EQ(ParseIOConfLine(c.line, entry), c.kind) << c.what;
    }
}

TEST(SysstatIoconf, FieldsOfShortAndFullLines)
{
    IOConfListing listing = ParseIOConf({"48:rd:/c:0:%d:32:p:8:Mylex DAC960 RAID", "49:48:1:dac", "# end"});
    // Three lines give two entries, as a comment adds a kind but no entry. Positions in entries
    // and kinds therefore do not match once a comment comes first.
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.kinds, (std::vector<IOConfLineKind>{IOConfLineKind::Real, IOConfLineKind::Indirect, IOConfLineKind::Comment}));

    IOConfMajorEntry const& full = listing.entries[0];
    EXPECT_FALSE(full.indirect);
    EXPECT_EQ(full.major, 48u);
    EXPECT_EQ(full.thirdNumber, 0);
    // Only the first word of "Mylex DAC960 RAID" is kept as the name.
    EXPECT_EQ(full.name, "Mylex");
    // Must stop the test if the value is absent, because the lines below dereference it.
    ASSERT_TRUE(full.reference.has_value());
    EXPECT_EQ(full.reference->namePrefix, "rd");
    EXPECT_EQ(full.reference->controllerPrefix, "/c");
    EXPECT_EQ(full.reference->deviceType, "%d");
    EXPECT_EQ(full.reference->deviceCount, 32u);
    EXPECT_EQ(full.reference->partitionPrefix, "p");
    EXPECT_EQ(full.reference->partitionCount, 8u);

    IOConfMajorEntry const& indirect = listing.entries[1];
    EXPECT_TRUE(indirect.indirect);
    // A short line carries no naming data of its own, just the major to look up instead, here 48.
    EXPECT_FALSE(indirect.reference.has_value());
    EXPECT_EQ(indirect.major, 49u);
    EXPECT_EQ(indirect.referencedMajor, 48u);
    EXPECT_EQ(indirect.thirdNumber, 1);
    EXPECT_EQ(indirect.name, "dac");
}

// A minor is a whole disk when it divides evenly by the partition count: with 16, minor 16 passes
// and 17 leaves 1. Major 66 leads to 65 and on to 8, where 48 divides by 16. The second line for 8
// has a count of 1 and would make 17 whole, so it must not win. Majors 5 and 6 point at each other
// and 9 at itself, and the search has to end with an answer of its own.
TEST(SysstatIoconf, WholeDisksFoundByTheMajorOnTheLine)
{
    // Majors are sparse and out of order: a lookup by list position would answer for the
    // wrong device.
    const IOConfListing listing = ParseIOConf({
        "8:sd:*:0:a:16:*:16:SCSI",
        "65:8:1:",
        "3:hd:*:0:a:2:*:64:IDE",
        "7:loop:*:0:d:256:*:1:Loop",
        "40:odd:*:0:a:1:*:0:no-minors",
        "66:65:2:",
        "5:6:0:",
        "6:5:0:",
        "9:9:0:",
        "300:big:*:0:a:16:*:16:beyond",
        "8:late:*:0:a:1:*:1:second",
    });
    struct Case
    {
        uint32_t major;
        uint32_t minor;
        WholeDiskAnswer answer;
    };
    const Case cases[] = {
        {8, 0, WholeDiskAnswer::Whole},
        {8, 16, WholeDiskAnswer::Whole},
        {8, 17, WholeDiskAnswer::NotWhole}, // the first entry for 8 decides
        {65, 32, WholeDiskAnswer::Whole},
        {65, 33, WholeDiskAnswer::NotWhole},
        {66, 48, WholeDiskAnswer::Whole}, // two short lines to the full one
        {3, 64, WholeDiskAnswer::Whole},
        {3, 1, WholeDiskAnswer::NotWhole},
        {7, 3, WholeDiskAnswer::Whole},
        {40, 0, WholeDiskAnswer::Whole}, // a partition count of 0: only minor 0
        {40, 1, WholeDiskAnswer::NotWhole},
        {254, 0, WholeDiskAnswer::NotWhole}, // not in the table
        {0, 0, WholeDiskAnswer::NotWhole},
        {300, 0, WholeDiskAnswer::NotWhole}, // 255 and above
        {5, 0, WholeDiskAnswer::CircularReference},
        {9, 0, WholeDiskAnswer::CircularReference},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWholeDisk(listing.entries, c.major, c.minor), c.answer) << c.major << ":" << c.minor;
    }
    // An empty table is no error; it knows no whole disks.
    EXPECT_EQ(IsWholeDisk({}, 8, 0), WholeDiskAnswer::NotWhole);
}

// Depends on the machine: sysstat must be installed, and its table must list majors 8, 65 and 7
// but not 254 or 259.
TEST(SysstatIoconf, TheInstalledSysstatTable)
{
    const char* path = "/etc/sysstat/sysstat.ioconf";
    std::vector<std::string> lines = ReadLines(path);
    // Stops here if the table is absent or empty, as the checks below would otherwise fail without
    // naming the cause.
    ASSERT_FALSE(lines.empty()) << path << " is missing: scripts/install-deps installs sysstat";
    IOConfListing listing = ParseIOConf(lines);
    // One kind per line, comments included, is what lets kinds[i] be reported against lines[i]
    // below.
    ASSERT_EQ(listing.kinds.size(), lines.size());
    // Empty lines are left out because the parser calls them malformed once their line feed is
    // gone.
    for (size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].empty()) {
            EXPECT_NE(listing.kinds[i], IOConfLineKind::Malformed) << "line " << i + 1 << ": " << lines[i];
        }

    struct Case
    {
        uint32_t major;
        uint32_t minor;
        bool whole;
    };
    const Case cases[] = {
        {8, 0, true},    // sda
        {8, 16, true},   // sdb
        {65, 0, true},   // sdq, through the short line to 8
        {7, 3, true},    // loop3: one minor a device
        {8, 17, false},  // sdb1
        {254, 0, false}, // virtio is not listed
        {259, 0, false}, // blkext
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Whole(listing.entries, c.major, c.minor), c.whole) << c.major << ":" << c.minor;
    }
}

} // namespace
} // namespace Qorva
