/*
 * Feeds recorded lines to the three parsers behind HP-UX disk discovery and compares what they
 * return; no host or shell takes part. Disk sizes and volume groups depend on line order: a size
 * belongs to the path just before it, and a physical volume to the group line before it. Those two
 * parsers also report the lines they cannot use, so their tests compare whole ordered tables, and
 * a dropped, added or moved entry fails. The serial parser looks at one answer at a time.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Collecting/Unix/HpUx/Parse/IoscanDiskinfo.h"
#include "Collecting/Unix/HpUx/Parse/ScsimgrWwid.h"
#include "Collecting/Unix/HpUx/Parse/VgdisplayColonListing.h"

namespace Qorva {
namespace {

using Lines = std::vector<std::string>;
// As a number this is far beyond 64 bits, so a parser must refuse it rather than wrap; as a name
// it is merely long.
const std::string Long(5000, '4');

// A path waits for the next line. Another path closes it as NoSize, and a line that is no size
// uses it up: " unknown" takes disk7, so the " 999 Kbytes" after it has no path left. Blank lines
// give no entry.
TEST(IoscanDiskinfo, SizesPairWithTheirOwnPath)
{
    using K = DiskinfoEntryKind;
    std::vector<DiskinfoEntry> const entries = ParseIoscanDiskinfo({
        "/dev/rdisk/disk2",
        " 71687369 Kbytes",
        // disk3 prints no size line: disk4's size stays disk4's.
        "/dev/rdisk/disk3",
        "/dev/rdisk/disk4",
        " 143374744 Kbytes",
        "",
        "/dev/rdisk/disk5",
        " 2047 Kbytes",
        "/dev/rdisk/disk6",
        " 2048 Kbytes",
        "/dev/rdisk/disk7",
        " unknown",
        " 999 Kbytes",
        "/dev/rdisk/disk",
        "/dev/rdisk/disk8x",
        "/dev/rdisk/disk9",
        " " + Long,
        "/dev/rdisk/disk10",
    });
    struct Expected
    {
        K kind;
        const char* path;
        const char* name;
        // Stays 0 when no size could be read, but a TooSmall entry keeps its figure. 2047 and 2048
        // pin the limit: 2048 KB is the first size accepted as a disk.
        uint64_t sizeKb;
        // The line that settled the entry: the size line, or the path itself where no size
        // followed.
        std::string line;
    } const expected[] = {
        {K::Disk, "/dev/rdisk/disk2", "disk2", 71687369, " 71687369 Kbytes"},
        {K::NoSize, "/dev/rdisk/disk3", "", 0, "/dev/rdisk/disk3"},
        {K::Disk, "/dev/rdisk/disk4", "disk4", 143374744, " 143374744 Kbytes"},
        {K::TooSmall, "/dev/rdisk/disk5", "disk5", 2047, " 2047 Kbytes"},
        {K::Disk, "/dev/rdisk/disk6", "disk6", 2048, " 2048 Kbytes"},
        {K::UnexpectedSize, "/dev/rdisk/disk7", "disk7", 0, " unknown"},
        {K::UnexpectedSize, "", "", 0, " 999 Kbytes"},
        // Not a raw disk path: it never reaches scsimgr.
        {K::UnexpectedSize, "", "", 0, "/dev/rdisk/disk"},
        {K::UnexpectedSize, "", "", 0, "/dev/rdisk/disk8x"},
        {K::UnexpectedSize, "/dev/rdisk/disk9", "disk9", 0, " " + Long},
        {K::NoSize, "/dev/rdisk/disk10", "", 0, "/dev/rdisk/disk10"},
    };
    // Must stop the test here, since the loop indexes the table by the number of entries returned.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].kind, expected[i].kind) << i;
        EXPECT_EQ(entries[i].path, expected[i].path) << i;
        // The name of a NoSize entry is left open; the empty names in those rows are fillers.
        if (expected[i].kind != K::NoSize) {
            EXPECT_EQ(entries[i].name, expected[i].name) << i;
        }
        EXPECT_EQ(entries[i].sizeKb, expected[i].sizeKb) << i;
        EXPECT_EQ(entries[i].line, expected[i].line) << i;
    }
    EXPECT_TRUE(ParseIoscanDiskinfo({}).empty());
}

// The serial comes back as printed, 0x included. An empty answer is an empty string and not
// nullopt, so a caller has to tell the two apart.
TEST(ScsimgrWwid, SerialOrNone)
{
    EXPECT_EQ(ParseScsimgrWwid("0x600508b1001c4d5e8f1e2a3b4c5d6e7f"), "0x600508b1001c4d5e8f1e2a3b4c5d6e7f");
    EXPECT_EQ(ParseScsimgrWwid("scsimgr:ERROR: Could not get attribute wwid"), std::nullopt);
    EXPECT_EQ(ParseScsimgrWwid(""), "");
}

// The current group carries over from line to line until the next vg_name line. A deactivated
// group leaves none open, which is why the disk4 line after vgexport is unexpected.
TEST(VgdisplayColonListing, GroupsAndTheirPhysicalVolumes)
{
    using K = HpUxVgdisplayNoteKind;
    // The disks already discovered. disk9 is missing on purpose, to get DiskNotFound.
    std::set<std::string> const disks = {"disk2", "disk3", "disk4"};
    HpUxVgdisplayListing const listing = ParseHpUxVgdisplay(
        {
            // Before any group: unexpected.
            "pv_name=/dev/disk/disk4:pv_status=available:total_pe=10:free_pe=0",
            "vg_name=/dev/vg00:vg_write_access=read,write:vg_status=available:max_lv=255:pe_size=8:total_pe=4340",
            "lv_name=/dev/vg00/lvol1:lv_status=available/syncd:lv_size=1792",
            // A partition counts for its disk.
            "pv_name=/dev/disk/disk2_p2:pv_status=available:total_pe=4340:free_pe=982:autoswitch=On",
            "pv_name=/dev/disk/disk3:total_pe=10:free_pe=20",
            "pv_name=/dev/disk/disk9:total_pe=10:free_pe=0",
            "pv_name=/dev/disk/disk3:free_pe=0",
            "pv_name=/dev/disk/disk3:total_pe=10",
            "pv_name:total_pe=10:free_pe=0",
            "vg_name=/dev/vgexport:vg_status=deactivated:pe_size=4",
            "pv_name=/dev/disk/disk4:total_pe=10:free_pe=0",
            "vg_name=/dev/vgnope:vg_status=available",
            "vg_name=/dev/vgbig:vg_status=available:pe_size=4096",
            "pv_name=/dev/disk/disk4:total_pe=99999999999999999:free_pe=0",
            "pv_name=/dev/disk/disk3:total_pe=x:free_pe=0",
        },
        disks);
    // Four vg_name lines give two groups: vgexport is deactivated and vgnope has no pe_size.
    ASSERT_EQ(listing.groups.size(), 2u);
    HpUxVolumeGroup const& vg00 = listing.groups[0];
    EXPECT_EQ(vg00.name, "/dev/vg00");
    EXPECT_EQ(vg00.extentMb, 8u);
    ASSERT_EQ(vg00.physicalVolumes.size(), 2u);
    EXPECT_EQ(vg00.physicalVolumes[0].name, "disk2");
    // 3358 used extents of 8 MB make 26864 MB.
    EXPECT_EQ(vg00.physicalVolumes[0].usedMb, (4340u - 982u) * 8u);
    EXPECT_EQ(vg00.physicalVolumes[0].usedKb, (4340u - 982u) * 8u * 1024u);
    // More free than total extents: nothing used.
    EXPECT_EQ(vg00.physicalVolumes[1].usedMb, 0u);
    HpUxVolumeGroup const& vgbig = listing.groups[1];
    ASSERT_EQ(vgbig.physicalVolumes.size(), 2u);
    // The extent count fits 64 bits, but times 4096 it does not, so the result stays at the
    // maximum instead of wrapping to a small size.
    EXPECT_EQ(vgbig.physicalVolumes[0].usedMb, UINT64_MAX);
    EXPECT_EQ(vgbig.physicalVolumes[0].usedKb, UINT64_MAX);
    // A total that is no number counts as nothing used; the volume is still added.
    EXPECT_EQ(vgbig.physicalVolumes[1].usedMb, 0u);

    struct Expected
    {
        K kind;
        // Depends on the kind: the path with its partition suffix for an added volume, the bare
        // disk name for DiskNotFound, the faulty item for BadItem, the whole line for a missing
        // field.
        std::string text;
        // Megabytes: the extent size for GroupFound, the used space for PhysicalVolumeAdded, 0 for
        // the other kinds.
        uint64_t value;
    } const expected[] = {
        {K::UnexpectedLine, "pv_name=/dev/disk/disk4:pv_status=available:total_pe=10:free_pe=0", 0},
        {K::GroupFound, "/dev/vg00", 8},
        {K::PhysicalVolumeAdded, "/dev/disk/disk2_p2", (4340 - 982) * 8},
        {K::PhysicalVolumeAdded, "/dev/disk/disk3", 0},
        {K::DiskNotFound, "disk9", 0},
        {K::MissingTotalPe, "pv_name=/dev/disk/disk3:free_pe=0", 0},
        {K::MissingFreePe, "pv_name=/dev/disk/disk3:total_pe=10", 0},
        {K::BadItem, "pv_name", 0},
        {K::MissingPvName, "pv_name:total_pe=10:free_pe=0", 0},
        {K::GroupUnavailable, "/dev/vgexport", 0},
        {K::UnexpectedLine, "pv_name=/dev/disk/disk4:total_pe=10:free_pe=0", 0},
        {K::MissingPeSize, "vg_name=/dev/vgnope:vg_status=available", 0},
        {K::GroupFound, "/dev/vgbig", 4096},
        {K::PhysicalVolumeAdded, "/dev/disk/disk4", UINT64_MAX},
        {K::PhysicalVolumeAdded, "/dev/disk/disk3", 0},
    };
    // Fifteen lines give fifteen notes, though not one each: the lv_name line gives none, and the
    // pv_name without "=" gives both BadItem and MissingPvName.
    ASSERT_EQ(listing.notes.size(), std::size(expected));
    for (size_t i = 0; i < listing.notes.size(); ++i) {
        EXPECT_EQ(listing.notes[i].kind, expected[i].kind) << i;
        EXPECT_EQ(listing.notes[i].text, expected[i].text) << i;
        EXPECT_EQ(listing.notes[i].value, expected[i].value) << i;
    }
    // The text holds only the disk name here, so the detail keeps the full line; for an added
    // volume the detail names its group.
    EXPECT_EQ(listing.notes[4].detail, "pv_name=/dev/disk/disk9:total_pe=10:free_pe=0");
    EXPECT_EQ(listing.notes[2].detail, "/dev/vg00");
}

// Each line is parsed on its own, so no group carries over. A bad item does not spoil the rest of
// its line: the first case still finds its group after three of them. The status must match
// "available" exactly, and a missing status counts as unavailable.
TEST(VgdisplayColonListing, MalformedItemsAndGarbage)
{
    using K = HpUxVgdisplayNoteKind;
    struct Case
    {
        std::string line;
        // In order: the notes on single items come before the verdict on the line.
        std::vector<K> kinds;
    } const cases[] = {
        {"vg_name=/dev/vg01:vg_status=available:pe_size=4:a=b=c:=x:y=", {K::BadItem, K::BadItem, K::BadItem, K::GroupFound}},
        {"vg_name:vg_status=available:pe_size=4", {K::BadItem, K::MissingVgName}},
        {"vg_name=/dev/vg01:pe_size=4", {K::GroupUnavailable}},
        {"vg_name=/dev/vg01:vg_status=Available:pe_size=4", {K::GroupUnavailable}},
        {"vg_name=" + Long + ":vg_status=available:pe_size=" + Long, {K::GroupFound}},
        {"garbage", {K::BadItem, K::UnexpectedLine}},
        {"", {K::UnexpectedLine}},
    };
    for (auto const& c : cases) {
        HpUxVgdisplayListing const listing = ParseHpUxVgdisplay({c.line}, {});
        std::vector<K> kinds;
        for (auto const& note : listing.notes)
            kinds.push_back(note.kind);
        // Cut to 60 characters to keep the 5000-digit case out of the failure message.
        EXPECT_EQ(kinds, c.kinds) << c.line.substr(0, 60);
    }
    // An extent size that does not read is 0.
    EXPECT_EQ(ParseHpUxVgdisplay({"vg_name=/dev/vg01:vg_status=available:pe_size=" + Long}, {}).groups[0].extentMb, 0u);
}

} // namespace
} // namespace Qorva
