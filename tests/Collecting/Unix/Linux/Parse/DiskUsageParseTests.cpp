/*
 * Checks the parsing and arithmetic behind disk usage: df lines, swap names, Xen storage
 * repository records, and the sharing of a volume group's used blocks among its physical volumes.
 * The parsers take text and return a kind or a list, so a bad line is a result and not an error.
 * The volume group functions work on numbers alone and need no listing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/DfListing.h"
#include "Collecting/Unix/Linux/Parse/ProcSwaps.h"
#include "Collecting/Unix/Linux/Parse/VolumeGroupUsage.h"
#include "Collecting/Unix/Linux/Parse/XeSrList.h"

namespace Qorva {
namespace {

using Lines = std::vector<std::string>;

// df counts in 1024-byte blocks and the row in blocks of half that size, so each number is
// doubled: 264212084 becomes 528424168. A line needs six columns with numbers in the third to
// fifth, which also rules out the header. A 5000-character device name is refused.
TEST(DfListing, FileSystemLinesInHalfKilobyteBlocks)
{
    using K = DfLineKind;
    struct Case
    {
        std::string line;
        K kind;
        const char* fileSystem;
        uint64_t size;
        uint64_t used;
        uint64_t available;
    } const cases[] = {
        // Captured on this machine.
        {"/dev/vda                ext4       264212084 27151380  73185808      28% /", K::FileSystem, "/dev/vda",
         528424168, 54302760, 146371616},
        {"devtmpfs                devtmpfs    12333436        0  12333436       0% /dev", K::Tmpfs, "", 0, 0, 0},
        {"tmpfs                   tmpfs       24682156        0  24682156       0% /dev/shm", K::Tmpfs, "", 0, 0, 0},
        {"Filesystem              Type     1024-blocks     Used Available Capacity Mounted on", K::Malformed, "", 0, 0,
         0},
        // The mount point may hold blanks; only six columns are read.
        {"/dev/sdb1 xfs 1000 400 600 40% /mnt/my data", K::FileSystem, "/dev/sdb1", 2000, 800, 1200},
        {"/dev/mapper/vg00-tmp1 ext4 10 5 5 50% /tmp", K::FileSystem, "/dev/mapper/vg00-tmp1", 20, 10, 10},
        // A file-system name with a blank shifts the columns: skipped.
        {"/dev/my disk ext4 1000 400 600 40% /x", K::Malformed, "", 0, 0, 0},
        {"/dev/sdc1 ext4 1000 400 600", K::Malformed, "", 0, 0, 0},
        {"/dev/sdc1 ext4 1000 x 600 40% /", K::Malformed, "", 0, 0, 0},
        {"/dev/" + std::string(5000, 'd') + " ext4 1 1 0 100% /", K::Malformed, "", 0, 0, 0},
        {"", K::Malformed, "", 0, 0, 0},
    };
    for (auto const& c : cases) {
        DfRow row;
        EXPECT_EQ(ParseDfLine(c.line, row), c.kind) << c.line.substr(0, 50);
        // The numbers of a row count only for this kind; for the others nothing is checked about
        // what the row holds.
        if (c.kind == K::FileSystem) {
            EXPECT_EQ(row.fileSystem, c.fileSystem) << c.line;
            EXPECT_EQ(row.sizeBlocks, c.size) << c.line;
            EXPECT_EQ(row.usedBlocks, c.used) << c.line;
            EXPECT_EQ(row.availableBlocks, c.available) << c.line;
        }
    }
}

// A name under /dev/mapper/ that ends in p1 to p4 loses those two characters. The form of the name
// alone decides, so the volume vg00-tmp1 is shortened as well, to vg00-tm.
TEST(DfListing, MultipathPartitionNames)
{
    struct Case
    {
        const char* name;
        bool shortened;
        const char* device;
    } const cases[] = {
        {"/dev/mapper/mpathap1", true, "/dev/mapper/mpatha"},
        {"/dev/mapper/mpathap4", true, "/dev/mapper/mpatha"},
        {"/dev/mapper/mpathap5", false, ""},
        {"/dev/mapper/vg00-tmp1", true, "/dev/mapper/vg00-tm"},
        {"/dev/sdap1", false, ""},
        {"/dev/mapper/p1", true, "/dev/mapper/"},
    };
    for (auto const& c : cases) {
        string_span device;
        EXPECT_EQ(ShortenMultipathPartitionName(c.name, device), c.shortened) << c.name;
        if (c.shortened) {
            EXPECT_EQ(device.std_str(), c.device) << c.name;
        }
    }
}

TEST(ProcSwaps, NamesWithoutTheHeader)
{
    EXPECT_EQ(ParseSwapNames({"Filename", "/dev/dm-1", "/swapfile", "/dev/sda2"}),
              (Lines{"/dev/dm-1", "/swapfile", "/dev/sda2"}));
    // A listing with the header alone means no swap and gives an empty list.
    EXPECT_EQ(ParseSwapNames({"Filename"}), Lines{});
}

// The caller says whether a record is open, and the same line reads differently by it: a uuid line
// opens a record only when none is open, and a utilisation counts only inside one. The sm-config
// value is split at each ": " and not at the semicolon, which leaves "scsi-36001405abc;
// multipathable" as one part. An empty value gives one empty part.
TEST(XeSrList, LinesInAndOutsideARecord)
{
    using K = XeSrLine::Kind;
    struct Case
    {
        const char* line;
        bool open;
        K kind;
        uint64_t bytes;
        Lines parts;
    } const cases[] = {
        {"uuid ( RO)                    : 5b1c2a9e-1d2e-4f3a-8b9c-0d1e2f3a4b5c", false, K::OpensRecord, 0, {}},
        {"uuid ( RO)                    : 5b1c2a9e", true, K::Ignored, 0, {}},
        {"     physical-utilisation ( RO): 107374182400", false, K::Ignored, 0, {}},
        {"     physical-utilisation ( RO): 107374182400", true, K::Utilisation, 107374182400ULL, {}},
        {"     physical-utilisation ( RO): -1", true, K::BadUtilisation, 0, {}},
        {"     physical-utilisation ( RO): ", true, K::BadUtilisation, 0, {}},
        {"                sm-config (MRO): devserial: scsi-36001405abc; multipathable: true", true, K::SmConfig, 0,
         {"devserial", "scsi-36001405abc; multipathable", "true"}},
        {"                sm-config (MRO): ", true, K::SmConfig, 0, {""}},
        {"          name-label ( RW): Local storage", true, K::Ignored, 0, {}},
    };
    for (auto const& c : cases) {
        XeSrLine const row = ParseXeSrLine(c.line, c.open);
        EXPECT_EQ(row.kind, c.kind) << c.line;
        EXPECT_EQ(row.bytes, c.bytes) << c.line;
        EXPECT_EQ(row.parts, c.parts) << c.line;
    }
}

// Covers the two ways of charging used blocks: a volume on a single physical volume, and a group
// spread over several.
TEST(VolumeGroupUsage, OneAndSeveralPhysicalVolumes)
{
    struct Single
    {
        LogicalVolumeBlocks volume;
        uint64_t physicalTotal;
        uint64_t share;
    } const singles[] = {
        {{300, 1000}, 5000, 300},
        // Neither mounted nor swap: the whole volume.
        {{0, 1000}, 5000, 1000},
        // Larger than the physical volume: the physical volume's total.
        {{0, 1000}, 800, 800},
        {{300, 1000}, 800, 800},
        {{0, 1000}, 0, 1000},
    };
    // The cap compares the volume's size and not its used blocks: {300, 1000} gives 300 on 5000
    // blocks but 800 on 800, since 1000 does not fit. A physical total of 0 sets no cap.
    for (auto const& s : singles)
        EXPECT_EQ(SinglePhysicalVolumeShare(s.volume, s.physicalTotal), s.share)
            << s.volume.usedBlocks << "/" << s.volume.sizeBlocks << " on " << s.physicalTotal;

    // A physical volume is given as total and free blocks, so {150, 50} has 100 allocated. The
    // used blocks are summed, an unused volume counting with its size, and handed out in order up
    // to each allocation: 250 gives 100 and then the remaining 150. Once nothing is left, a
    // physical volume gets its whole allocation, as the 300 after 50 shows.
    struct Group
    {
        const char* what;
        std::vector<LogicalVolumeBlocks> volumes;
        std::vector<PhysicalVolumeBlocks> physicals;
        std::vector<uint64_t> shares;
    } const groups[] = {
        {"volumes of 250 over 100 and 300 allocated", {{200, 900}, {50, 900}}, {{150, 50}, {400, 100}}, {100, 150}},
        {"volumes of 50: the second gets its whole allocation", {{50, 900}}, {{150, 50}, {400, 100}}, {50, 300}},
        {"unused volumes count whole", {{0, 120}, {0, 30}}, {{100, 0}, {100, 0}}, {100, 50}},
        {"no volumes", {}, {{100, 40}}, {60}},
        {"no physical volumes", {{10, 10}}, {}, {}},
    };
    for (auto const& g : groups)
        EXPECT_EQ(SpreadGroupUsage(g.volumes, g.physicals), g.shares) << g.what;
}

} // namespace
} // namespace Qorva
