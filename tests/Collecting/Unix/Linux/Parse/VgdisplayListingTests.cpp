/*
 * Checks the parser that turns the lines of a vgdisplay listing into groups with their logical and
 * physical volumes plus a list of notes, and the function that joins a group and a volume into a
 * /dev/mapper path. One full listing is read for its structure and again, cut short, for its
 * notes; the other tests put a few varied lines into a minimal listing, so that a failure points
 * at them. Sizes are expected in blocks of 512 bytes, which makes 1 MiB 2048 blocks. Section heads
 * decide which object a key line belongs to, so the order of the input lines is part of what is
 * tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/DevMapperName.h"
#include "Collecting/Unix/Linux/Parse/VgdisplayListing.h"

namespace Qorva {
namespace {

// "vgdisplay -v" of LVM2 2.03 with two groups; the second prints its volume as a full path,
// as older versions do, and has a volume that is not active (no block device).
const std::vector<std::string> TwoGroups = {
    "  --- Volume group ---",
    "  VG Name               vg00",
    "  System ID             ",
    "  Format                lvm2",
    "  VG Size               <59.50 GiB",
    "  PE Size               4.00 MiB",
    "  Total PE              15231",
    "  Alloc PE / Size       15231 / <59.50 GiB",
    "  Free  PE / Size       0 / 0   ",
    "  VG UUID               r2kUcE-6Zy8-Bp3N-1qfD-2Hn9-J1cZ-a3nB9y",
    "   ",
    "  --- Logical volume ---",
    "  LV Path                /dev/vg00/root",
    "  LV Name                root",
    "  VG Name                vg00",
    "  LV Status              available",
    "  LV Size                58.00 GiB",
    "  Current LE             14848",
    "  Block device           253:0",
    "   ",
    "  --- Logical volume ---",
    "  LV Path                /dev/vg00/swap_1",
    "  LV Name                swap_1",
    "  VG Name                vg00",
    "  LV Size                976.00 MiB",
    "  Block device           253:1",
    "   ",
    "  --- Physical volumes ---",
    "  PV Name               /dev/sda5     ",
    "  PV UUID               Jx0b2M-HhT3-kq1L-WH8f-6V2R-xd3B-1kqZ9e",
    "  PV Status             allocatable",
    "  Total PE / Free PE    15231 / 0",
    "   ",
    "  --- Volume group ---",
    "  VG Name               my-vg",
    "  PE Size               32.00 MB",
    "  --- Logical volume ---",
    "  LV Name                /dev/my-vg/lv-1",
    "  VG Name                my-vg",
    "  LV Size                2.50 TB",
    "  Block device           253:5",
    "  --- Logical volume ---",
    "  LV Name                /dev/my-vg/parked",
    "  LV Status              NOT available",
    "  LV Size                1.00 GB",
    "  --- Physical volumes ---",
    "  PV Name               /dev/mapper/mpatha",
    "  Total PE / Free PE    81920 / 100",
    "  PV Name               /dev/sdc",
    "  Total PE / Free PE    10 / 10",
};

TEST(Vgdisplay, GroupsVolumesAndPhysicalVolumes)
{
    VgdisplayListing listing = ParseVgdisplay(TwoGroups);
    ASSERT_EQ(listing.groups.size(), 2u);

    VgdisplayGroup const& vg00 = listing.groups[0];
    EXPECT_EQ(vg00.name, "vg00");
    // 4.00 MiB times 2048 blocks is 8192. Every extent count of this group is multiplied by this
    // value.
    EXPECT_EQ(vg00.extentSizeBlocks, 8192u);
    ASSERT_EQ(vg00.volumes.size(), 2u);
    EXPECT_EQ(vg00.volumes[0].name, "root");
    // Only the minor number makes the name: 253:0 gives dm-0, and the major 253 is dropped.
    EXPECT_EQ(vg00.volumes[0].dmName, "dm-0");
    EXPECT_EQ(vg00.volumes[0].sizeBlocks, 58ull * 2097152);
    EXPECT_EQ(vg00.volumes[1].name, "swap_1");
    EXPECT_EQ(vg00.volumes[1].dmName, "dm-1");
    EXPECT_EQ(vg00.volumes[1].sizeBlocks, 976ull * 2048);
    ASSERT_EQ(vg00.physicalVolumes.size(), 1u);
    EXPECT_EQ(vg00.physicalVolumes[0].name, "/dev/sda5");
    // Total PE counts extents, not blocks, so 15231 extents of 8192 blocks are expected.
    EXPECT_EQ(vg00.physicalVolumes[0].totalBlocks, 15231ull * 8192);
    EXPECT_EQ(vg00.physicalVolumes[0].freeBlocks, 0u);

    VgdisplayGroup const& myVg = listing.groups[1];
    EXPECT_EQ(myVg.name, "my-vg");
    // MB is read like MiB: 32 times 2048 is 65536.
    EXPECT_EQ(myVg.extentSizeBlocks, 65536u);
    ASSERT_EQ(myVg.volumes.size(), 2u);
    // The name stays as the listing prints it, path included. DevMapperName removes the
    // /dev/my-vg/ part when a mapper path is built.
    EXPECT_EQ(myVg.volumes[0].name, "/dev/my-vg/lv-1");
    EXPECT_EQ(myVg.volumes[0].dmName, "dm-5");
    // 2.50 TB at 2147483648 blocks for each TB.
    EXPECT_EQ(myVg.volumes[0].sizeBlocks, 5368709120u);
    EXPECT_EQ(myVg.volumes[1].name, "/dev/my-vg/parked");
    // Without a Block device line the name stays empty, yet the volume is listed and its size is
    // read.
    EXPECT_EQ(myVg.volumes[1].dmName, "");
    EXPECT_EQ(myVg.volumes[1].sizeBlocks, 2097152u);
    // One "Physical volumes" head covers both entries. Each PV Name line starts a new one, and the
    // counts that follow go to the latest.
    ASSERT_EQ(myVg.physicalVolumes.size(), 2u);
    EXPECT_EQ(myVg.physicalVolumes[0].name, "/dev/mapper/mpatha");
    EXPECT_EQ(myVg.physicalVolumes[0].totalBlocks, 81920ull * 65536);
    EXPECT_EQ(myVg.physicalVolumes[0].freeBlocks, 100ull * 65536);
    EXPECT_EQ(myVg.physicalVolumes[1].name, "/dev/sdc");
}

TEST(Vgdisplay, NotesComeInListingOrderWithTheirValues)
{
    // The first 33 lines are all of vg00, up to the blank line before the second group's head. The
    // number depends on how many lines that group takes in TwoGroups.
    VgdisplayListing listing = ParseVgdisplay(std::vector<std::string>(TwoGroups.begin(), TwoGroups.begin() + 33));
    using K = VgdisplayNoteKind;
    // What the fields hold depends on the kind: text is the name of the group, volume or physical
    // volume, detail is the dm name of a BlockDevice note, and blocks is filled for ExtentSize
    // alone.
    struct Expected
    {
        K kind;
        const char* text;
        const char* detail;
        uint64_t blocks;
    };
    const Expected expected[] = {
        {K::GroupName, "vg00", "", 0},
        {K::ExtentSize, "vg00", "", 8192},
        {K::VolumeName, "root", "", 0},
        {K::BlockDevice, "root", "dm-0", 0},
        {K::VolumeName, "swap_1", "", 0},
        {K::BlockDevice, "swap_1", "dm-1", 0},
        {K::PhysicalVolumeName, "/dev/sda5", "", 0},
    };
    // The exact count also shows that LV Size, the extent counts and the VG Name repeated inside a
    // volume leave no note when they read well. It has to be an ASSERT, because the loop indexes
    // notes by the expected table.
    ASSERT_EQ(listing.notes.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(listing.notes[i].kind, expected[i].kind) << i;
        EXPECT_EQ(listing.notes[i].text, expected[i].text) << i;
        EXPECT_EQ(listing.notes[i].detail, expected[i].detail) << i;
        EXPECT_EQ(listing.notes[i].blocks, expected[i].blocks) << i;
    }
}

// Builds the smallest listing that has one volume and puts the line under test last, inside that
// volume. A note left by that line is therefore the last in the list, which
// VolumeSizesAndTheirUnits relies on.
std::vector<std::string> OneVolume(const std::string& line)
{
    return {"  --- Volume group ---", "  VG Name  vg", "  PE Size  4.00 MiB", "  --- Logical volume ---",
            "  LV Name  lv", line};
}

TEST(Vgdisplay, VolumeSizesAndTheirUnits)
{
    struct Case
    {
        const char* line;
        uint64_t blocks;
        bool unexpectedUnit;
    };
    // A number that is missing, negative, not finite, too large for 64 bits or marked with "<"
    // gives 0 blocks and no note. A readable number with a unit outside MB, GB and TB also gives
    // 0, but leaves a note: 512.00 KiB is not converted to 1024 blocks.
    const Case cases[] = {
        {"  LV Size  1.50 MiB", 3072, false},
        {"  LV Size  1.50 MB", 3072, false},
        {"  LV Size  2.00 GiB", 4194304, false},
        {"  LV Size  2.00 GB", 4194304, false},
        {"  LV Size  1.00 TiB", 2147483648u, false},
        {"  LV Size  1.00 TB", 2147483648u, false},
        {"  LV Size  <7.50 GiB", 0, false},
        {"  LV Size  GiB", 0, false},
        {"  LV Size  -1.00 GiB", 0, false},
        {"  LV Size  1e30 TiB", 0, false},
        {"  LV Size  nan GiB", 0, false},
        {"  LV Size  512.00 KiB", 0, true},
        {"  LV Size  1.00 PiB", 0, true},
        {"  LV SizeMB", 0, false},
    };
    for (const Case& c : cases) {
        VgdisplayListing listing = ParseVgdisplay(OneVolume(c.line));
        ASSERT_EQ(listing.groups.size(), 1u) << c.line;
        ASSERT_EQ(listing.groups[0].volumes.size(), 1u) << c.line;
        EXPECT_EQ(listing.groups[0].volumes[0].sizeBlocks, c.blocks) << c.line;
        // The list is not empty here, since VG Name, PE Size and LV Name leave their notes first.
        // If the tested line adds none, the last note is the volume's name.
        bool unexpected = listing.notes.back().kind == VgdisplayNoteKind::UnexpectedSizeUnit;
        EXPECT_EQ(unexpected, c.unexpectedUnit) << c.line;
        if (unexpected) {
            // The note keeps the whole line, leading blanks included.
            EXPECT_EQ(listing.notes.back().text, c.line);
        }
    }
}

TEST(Vgdisplay, BlockDeviceMinorsReadAsCIntegers)
{
    struct Case
    {
        const char* line;
        const char* dmName;
    };
    // The minor follows the C prefixes: 010 is octal and gives 8, 0x1f gives 31, and blanks before
    // it are skipped. Text that is no number, or one too large, counts as 0 and gives dm-0,
    // whereas nothing after the colon, or no colon, gives no name.
    const Case cases[] = {
        {"  Block device           253:5", "dm-5"},
        {"  Block device           253:010", "dm-8"},
        {"  Block device           253:0x1f", "dm-31"},
        {"  Block device           253: 12", "dm-12"},
        {"  Block device           253:x", "dm-0"},
        {"  Block device           253:99999999999", "dm-0"},
        {"  Block device           253:", ""},
        {"  Block device           253", ""},
        {"  Block device:", ""},
    };
    for (const Case& c : cases) {
        VgdisplayListing listing = ParseVgdisplay(OneVolume(c.line));
        ASSERT_EQ(listing.groups[0].volumes.size(), 1u) << c.line;
        EXPECT_EQ(listing.groups[0].volumes[0].dmName, c.dmName) << c.line;
    }
}

TEST(Vgdisplay, ExtentSizeAndCounts)
{
    // The lines go under a group head and name. The extent is what the group must hold, total and
    // free what its first physical volume must hold, all in blocks.
    struct Case
    {
        const char* what;
        std::vector<std::string> lines;
        uint64_t extent;
        uint64_t total;
        uint64_t free;
    };
    // With extents of 8192 blocks, 10 / 4 becomes 81920 and 32768. The conversion uses the extent
    // size known when the count line is reached, so a PE Size that comes later does not change
    // counts already read. A line that does not split into exactly two pieces is dropped whole,
    // but in "x / 4" the bad piece is 0 and the good one still counts.
    const Case cases[] = {
        {"4.00 MiB, then 10 / 4", {"  PE Size  4.00 MiB", "  PV Name  /dev/sdb", "  Total PE / Free PE  10 / 4"}, 8192, 81920, 32768},
        {"counts before the extent size", {"  PV Name  /dev/sdb", "  Total PE / Free PE  10 / 4", "  PE Size  4.00 MiB"}, 8192, 0, 0},
        {"extent size not in MB", {"  PE Size  4.00 GiB", "  PV Name  /dev/sdb", "  Total PE / Free PE  10 / 4"}, 0, 0, 0},
        {"three pieces", {"  PE Size  4.00 MiB", "  PV Name  /dev/sdb", "  Total PE / Free PE  10 / 4 / 2"}, 8192, 0, 0},
        {"one piece", {"  PE Size  4.00 MiB", "  PV Name  /dev/sdb", "  Total PE / Free PE  10 /"}, 8192, 0, 0},
        {"unreadable count", {"  PE Size  4.00 MiB", "  PV Name  /dev/sdb", "  Total PE / Free PE  x / 4"}, 8192, 0, 32768},
        {"counts without a physical volume", {"  PE Size  4.00 MiB", "  Total PE / Free PE  10 / 4"}, 8192, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = {"  --- Volume group ---", "  VG Name  vg"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        VgdisplayListing listing = ParseVgdisplay(lines);
        ASSERT_EQ(listing.groups.size(), 1u) << c.what;
        EXPECT_EQ(listing.groups[0].extentSizeBlocks, c.extent) << c.what;
        // Counts before any PV Name create no physical volume. Such a case must expect zeros in
        // the table, and the continue keeps the checks below from indexing an empty list.
        if (listing.groups[0].physicalVolumes.empty()) {
            EXPECT_EQ(c.total + c.free, 0u) << c.what;
            continue;
        }
        EXPECT_EQ(listing.groups[0].physicalVolumes[0].totalBlocks, c.total) << c.what;
        EXPECT_EQ(listing.groups[0].physicalVolumes[0].freeBlocks, c.free) << c.what;
    }

    // There is no VG Name here, so the extent size leaves the only note.
    VgdisplayListing notInMb = ParseVgdisplay({"  --- Volume group ---", "  PE Size  4.00 GiB"});
    ASSERT_EQ(notInMb.notes.size(), 1u);
    EXPECT_EQ(notInMb.notes[0].kind, VgdisplayNoteKind::ExtentSizeNotInMegabytes);
    EXPECT_EQ(notInMb.notes[0].text, "  PE Size  4.00 GiB");
}

TEST(Vgdisplay, KeysOutsideTheirSectionAndOtherLinesAreIgnored)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> lines;
        size_t groups;
    };
    // A volume head before any group opens nothing, so the keys below it are lost too. A head
    // needs its closing dashes: "--- Volume group" alone is not one. Each complete head opens a
    // group even if no name follows, hence 2 groups for two bare heads.
    const Case cases[] = {
        {"empty", {}, 0},
        {"keys before any group", {"  VG Name  vg", "  PE Size  4.00 MiB", "  --- Logical volume ---", "  LV Name  lv", "  LV Size  1.00 GiB", "  PV Name  /dev/sda", "  Block device  253:0"}, 0},
        {"the shell's error", {"sudo: vgdisplay: command not found"}, 0},
        {"garbage and a 5 KB line", {"\x01\x02garbage", std::string(5000, '-'), "  --- Volume group", std::string("  VG Name") + std::string(5000, ' ')}, 0},
        {"heads only", {"  --- Volume group ---", "  --- Volume group ---"}, 2},
    };
    for (const Case& c : cases) {
        VgdisplayListing listing = ParseVgdisplay(c.lines);
        EXPECT_EQ(listing.groups.size(), c.groups) << c.what;
        EXPECT_TRUE(listing.notes.empty()) << c.what;
        for (VgdisplayGroup const& group : listing.groups) {
            EXPECT_TRUE(group.name.empty() && group.volumes.empty() && group.physicalVolumes.empty()) << c.what;
        }
    }

    // Inside a volume the group's name is not read again; names keep inner blanks.
    VgdisplayListing listing = ParseVgdisplay({"  --- Volume group ---", "  VG Name  vg one ", "  --- Logical volume ---",
                                               "  LV Name   my volume\t", "  VG Name  other", "  --- Physical volumes ---",
                                               "  VG Name  after", "  PV Name  /dev/disk/by-id/a\\ b"});
    ASSERT_EQ(listing.groups.size(), 1u);
    // "other" stands inside the volume and is skipped. "after" stands under the physical volumes,
    // where VG Name is read again and replaces "vg one".
    EXPECT_EQ(listing.groups[0].name, "after");
    ASSERT_EQ(listing.groups[0].volumes.size(), 1u);
    // The tab at the end is trimmed and the blank in the middle stays.
    EXPECT_EQ(listing.groups[0].volumes[0].name, "my volume");
    ASSERT_EQ(listing.groups[0].physicalVolumes.size(), 1u);
    EXPECT_EQ(listing.groups[0].physicalVolumes[0].name, "/dev/disk/by-id/a\\ b");
}

TEST(DevMapperName, JoinsGroupAndVolumeDoublingDashes)
{
    struct Case
    {
        const char* group;
        const char* volume;
        const char* path;
    };
    // Dashes inside a name are doubled so that the single dash between group and volume can be
    // told apart: "a--b" and "-" give a----b, the joining dash and two more. The /dev/GROUP/
    // prefix is removed only if it names the same group and ends in a slash; otherwise the whole
    // path is kept as the volume's name.
    const Case cases[] = {
        {"vg00", "root", "/dev/mapper/vg00-root"},
        {"my-vg", "/dev/my-vg/lv-1", "/dev/mapper/my--vg-lv--1"},
        {"vg00", "/dev/vg00/root", "/dev/mapper/vg00-root"},
        {"vg00", "/dev/other/root", "/dev/mapper/vg00-/dev/other/root"},
        {"vg00", "/dev/vg00root", "/dev/mapper/vg00-/dev/vg00root"},
        {"a--b", "-", "/dev/mapper/a----b---"},
        {"", "", "/dev/mapper/-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DevMapperName(c.group, c.volume), c.path) << c.group << " " << c.volume;
    }
}

} // namespace
} // namespace Qorva
