/*
 * Feeds the parsers of Solaris disk, file system, pool and volume manager listings with literal
 * lines and compares names, sizes and the kind given to each line. The disk name parser and the
 * unit table come first, as the same name and size forms return in the df, zpool and vxdisk
 * listings. The later tests join what separate listings yield: file systems with disk group
 * mappings, and device paths with disk names. Refused, foreign and 5000-character lines stand
 * among the good ones, to show which are reported, which are passed over and which end a listing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Collecting/Unix/Solaris/Parse/CldeviceListing.h"
#include "Collecting/Unix/Solaris/Parse/IostatEnrListing.h"
#include "Collecting/Unix/Solaris/Parse/PathToInst.h"
#include "Collecting/Unix/Solaris/Parse/SolarisDfListing.h"
#include "Collecting/Unix/Solaris/Parse/SolarisDiskName.h"
#include "Collecting/Unix/Solaris/Parse/VxdiskListing.h"
#include "Collecting/Unix/Solaris/Parse/ZpoolListing.h"

namespace Qorva {
namespace {

using Lines = std::vector<std::string>;
// Letters here, not digits, so it serves as an overlong name or word and does not read as a
// number.
const std::string Long(5000, 'x');

// A name is a "c", a "t" and a "d" in that order, and what stands between them is hardly checked:
// "ctd" passes, while "c0d0" fails for want of the "t". World-wide names between "t" and "d" may
// be long and hold letters.
TEST(SolarisDiskName, CtdNamesAndSlices)
{
    struct Case
    {
        std::string text;
        // When set, the text has to begin with /dev/dsk/, so a bare c0t0d0s0 is refused, and so
        // are the volume manager paths. When not set, the name stands at the start of the text.
        bool requirePrefix;
        bool matches;
        std::string ctdName;
        // 0 is both a real slice and the value when there is none, so hasSlice has to be asked
        // first. A slice number of thirty digits is no slice, yet the disk name before it is still
        // good.
        int32_t slice;
        bool hasSlice;
    } const cases[] = {
        {"/dev/dsk/c0t0d0s0", true, true, "c0t0d0", 0, true},
        {"/dev/dsk/c1t2d3s7", true, true, "c1t2d3", 7, true},
        {"c1t0d0", false, true, "c1t0d0", 0, false},
        {"c4t600A0B800011223300001234567890ABd0s6", false, true, "c4t600A0B800011223300001234567890ABd0", 6, true},
        // Capital hex digits never count as the "d".
        {"c4t60DAd0", false, true, "c4t60DAd0", 0, false},
        {"c4t60DA", false, false, "", 0, false},
        // The "s" ends the name even without a number after it.
        {"c1t0d0sx", false, true, "c1t0d0", 0, false},
        {"c1t0d0s" + std::string(30, '9'), false, true, "c1t0d0", 0, false},
        {"c0t0d0s0", true, false, "", 0, false},
        {"/dev/vx/dsk/dg01/vol01", true, false, "", 0, false},
        {"/dev/dsk/", true, false, "", 0, false},
        {"/dev/md/dsk/d10", true, false, "", 0, false},
        {"sd0", false, false, "", 0, false},
        {"ctd", false, true, "ctd", 0, false},
        {"c0d0", false, false, "", 0, false},
        {"", false, false, "", 0, false},
        {"c" + Long + "t0d0s1", false, true, "c" + Long + "t0d0", 1, true},
    };
    for (auto const& c : cases) {
        SolarisDiskName name;
        // The name has to keep this text when the parser refuses, so a partly matched name may not
        // be stored on the way.
        name.ctdName = "untouched";
        EXPECT_EQ(ParseSolarisDisk(c.text, c.requirePrefix, name), c.matches) << c.text.substr(0, 40);
        if (c.matches) {
            EXPECT_EQ(name.ctdName, c.ctdName) << c.text.substr(0, 40);
            EXPECT_EQ(name.slice, c.slice) << c.text.substr(0, 40);
            EXPECT_EQ(name.hasSlice, c.hasSlice) << c.text.substr(0, 40);
        } else {
            EXPECT_EQ(name.ctdName, "untouched") << c.text;
        }
    }
}

// Units are translated to the kilobytes they stand for, in either case for the letters tried here,
// and "MB" counts as "M".
TEST(SolarisDiskName, SizeUnits)
{
    struct Case
    {
        const char* unit;
        bool known;
        uint64_t kb;
    } const cases[] = {
        {"K", true, 1}, {"k", true, 1}, {"M", true, 1024}, {"MB", true, 1024}, {"G", true, 1048576},
        {"g", true, 1048576}, {"T", true, 1073741824}, {"P", false, 0}, {"", false, 0}, {"%", false, 0},
    };
    for (auto const& c : cases) {
        uint64_t kb = 99;
        EXPECT_EQ(TranslateUnit(c.unit, kb), c.known) << c.unit;
        // An unknown unit overwrites the 99 with 0, unlike the parsers that leave their output
        // alone on failure.
        EXPECT_EQ(kb, c.kb) << c.unit;
    }
    // 5.2 * 1048576 is 5452595.2, and the fraction is dropped. A negative amount, or one past 64
    // bits as 1e20 terabytes would be, gives 0 instead of an undefined conversion.
    EXPECT_EQ(UnitKilobytes(1048576, 5.2), 5452595u);
    EXPECT_EQ(UnitKilobytes(1024, -1.0), 0u);
    EXPECT_EQ(UnitKilobytes(1073741824, 1e20), 0u);
}

// Slices and Veritas volumes go to separate lists. Both size columns need a known unit, and a name
// alone on its line takes its figures from the next line, which is how df wraps long names.
TEST(SolarisDfListing, SlicesVeritasFileSystemsAndWrappedLines)
{
    SolarisDfListing const listing = ParseSolarisDf({
        "Filesystem             size   used  avail capacity  Mounted on",
        "/dev/dsk/c0t0d0s0       20G   5.2G    14G    28%    /",
        "/devices                 0K     0K     0K     0%    /devices",
        "swap                   4.0G   1.2M   4.0G     1%    /etc/svc/volatile",
        "/dev/dsk/c0t0d0s7       48G   1.5T    47G     1%    /export/home",
        // A long name stands alone; its figures follow.
        "/dev/dsk/c4t600A0B800011223300001234567890ABd0s6",
        "                        100G    60G    40G    60%    /data",
        "/dev/vx/dsk/dg01/vol01  10G   2.5G   7.5G    25%    /vol01",
        "/dev/vx/dsk/dg01/vol02  10P   2.5G   7.5G    25%    /vol02",
        "/dev/dsk/c0t1d0s0       20X   5.2G    14G    28%    /x",
        "/dev/md/dsk/d10         20G   5.2G    14G    28%    /md",
        "garbage",
        "/dev/dsk/c9t9d9s9 garbage 1G",
        "/dev/dsk/" + Long + " 1G 1G 1G 1% /",
        "/dev/dsk/c0t2d0s0       20Gigabytes 1G 1G 1% /",
        "",
        "/dev/dsk/c0t3d0s0",
    });
    // Of the many /dev/dsk lines only three are whole. The check stops the test here if the count
    // is off, as the lines below index the list.
    ASSERT_EQ(listing.ctdDevices.size(), 3u);
    EXPECT_EQ(listing.ctdDevices[0].name, "c0t0d0");
    EXPECT_EQ(listing.ctdDevices[0].slice, 0);
    EXPECT_EQ(listing.ctdDevices[0].sizeKb, 20971520u);
    EXPECT_EQ(listing.ctdDevices[0].usedKb, 5452595u);
    // The same disk comes twice, once for each mounted slice; the listing does not merge them, so
    // whoever wants a figure for the disk has to add the slices up.
    EXPECT_EQ(listing.ctdDevices[1].name, "c0t0d0");
    EXPECT_EQ(listing.ctdDevices[1].slice, 7);
    // Each column carries its own unit: 1.5T is 1.5 * 1073741824 = 1610612736 kilobytes, although
    // the size in the same line is in gigabytes.
    EXPECT_EQ(listing.ctdDevices[1].usedKb, 1610612736u);
    EXPECT_EQ(listing.ctdDevices[2].name, "c4t600A0B800011223300001234567890ABd0");
    EXPECT_EQ(listing.ctdDevices[2].slice, 6);
    EXPECT_EQ(listing.ctdDevices[2].sizeKb, 104857600u);
    EXPECT_EQ(listing.ctdDevices[2].usedKb, 62914560u);
    ASSERT_EQ(listing.vxDevices.size(), 1u);
    EXPECT_EQ(listing.vxDevices[0].name, "/dev/vx/dsk/dg01/vol01");
    EXPECT_EQ(listing.vxDevices[0].sizeKb, 10485760u);
    EXPECT_EQ(listing.vxDevices[0].usedKb, 2621440u);

    using K = SolarisDfNoteKind;
    // Notes keep the order of the lines. An accepted device is noted by its path, a line with an
    // odd unit or shape by its whole text, so that a log can quote it. Lines of other file
    // systems, such as swap, /devices and /dev/md, leave no note.
    std::vector<std::pair<K, std::string>> const expected = {
        {K::ReportingDevice, "/dev/dsk/c0t0d0s0"},
        {K::ReportingDevice, "/dev/dsk/c0t0d0s7"},
        {K::ReportingDevice, "/dev/dsk/c4t600A0B800011223300001234567890ABd0s6"},
        {K::ReportingDevice, "/dev/vx/dsk/dg01/vol01"},
        {K::UnexpectedUnit, "/dev/vx/dsk/dg01/vol02  10P   2.5G   7.5G    25%    /vol02"},
        {K::UnexpectedUnit, "/dev/dsk/c0t1d0s0       20X   5.2G    14G    28%    /x"},
        {K::UnexpectedLine, "/dev/dsk/c9t9d9s9 garbage 1G"},
        {K::UnexpectedLine, "/dev/dsk/" + Long + " 1G 1G 1G 1% /"},
        {K::UnexpectedLine, "/dev/dsk/c0t2d0s0       20Gigabytes 1G 1G 1% /"},
        {K::UnexpectedLine, ""},
    };
    // The count has to agree before the loop indexes both lists with the same number.
    ASSERT_EQ(listing.notes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(listing.notes[i].kind, expected[i].first) << i;
        EXPECT_EQ(listing.notes[i].text, expected[i].second) << i;
    }
}

// The first line is dropped unread as the header, so an empty output and a shell's complaint look
// alike to the caller: no devices and no notes. A failed command has to be noticed in some other
// way.
TEST(SolarisDfListing, HeaderOnlyOrAMissingCommand)
{
    EXPECT_TRUE(ParseSolarisDf({}).notes.empty());
    // The shell's complaint is taken for the header: nothing, and success.
    SolarisDfListing const missing = ParseSolarisDf({"bash: df: command not found"});
    EXPECT_TRUE(missing.ctdDevices.empty());
    EXPECT_TRUE(missing.notes.empty());
}

TEST(IostatEnrListing, DevicesWithTheirProperties)
{
    // A line whose first piece, up to the comma, has no colon starts a device; pieces with a colon
    // are properties of the device being read, over as many lines as follow. That is why a
    // device's data is complete only when the next one starts or the input ends.
    IostatEnrListing const listing = ParseIostatEnr({
        "c0t0d0,Soft Errors: 0,Hard Errors: 0,Transport Errors: 0",
        "Vendor: SEAGATE,Product: ST373307LSUN72G,Revision: 0507,Serial No: 3HZ0AB1C",
        "Size: 73.40GB <73400057856 bytes>",
        "Media Error: 0,Device Not Ready: 0,No Device: 0,Recoverable: 0",
        "ssd12 \t,Soft Errors: 0,Hard Errors: 0,Transport Errors: 2",
        "Size: 1.00GB <1073741824 bytes>,Size: 2.00GB <2147483648 bytes>",
        "Vendor: A:B,Empty:",
        // No comma after the name: no device of its own.
        "c9t9d9",
        ",Lost: 1",
        "sd30,Soft Errors: 0",
    });
    ASSERT_TRUE(listing.ok);
    ASSERT_EQ(listing.devices.size(), 3u);
    SolarisIostatDevice const& first = listing.devices[0];
    EXPECT_EQ(first.name, "c0t0d0");
    // Values keep the blank after the colon. ParseIostatSizeGb accepts it, but a caller that
    // compares or shows a value has to trim it.
    EXPECT_EQ(first.properties.at("Size"), " 73.40GB <73400057856 bytes>");
    EXPECT_EQ(first.properties.at("Serial No"), " 3HZ0AB1C");
    EXPECT_EQ(first.properties.at("Soft Errors"), " 0");
    EXPECT_EQ(first.properties.at("Recoverable"), " 0");
    // Three error counts, four of vendor, product, revision and serial number, one size and four
    // of the last line make 12, so none was lost at a line's end.
    EXPECT_EQ(first.properties.size(), 12u);
    SolarisIostatDevice const& second = listing.devices[1];
    // The blank and tab before the comma are trimmed from the name.
    EXPECT_EQ(second.name, "ssd12");
    // The line gives the size twice and the later value replaces the earlier one.
    EXPECT_EQ(second.properties.at("Size"), " 2.00GB <2147483648 bytes>");
    // A second colon moves the name's end: "Vendor: A" is the name.
    EXPECT_EQ(second.properties.at("Vendor: A"), "B");
    EXPECT_EQ(second.properties.at("Empty"), "");
    // The line ",Lost: 1" starts a device with an empty name. It draws its property away from
    // ssd12 and is then dropped, so sd30 is the third device.
    EXPECT_EQ(listing.devices[2].name, "sd30");
}

// A property needs a device to belong to. If one comes first, as a shell's complaint with its
// colons does, the listing fails and badLine holds that line for the message. In the listings that
// succeed, badLine stays empty.
TEST(IostatEnrListing, APropertyBeforeAnyDeviceFailsTheListing)
{
    struct Case
    {
        const char* what;
        Lines lines;
        bool ok;
        Lines names;
        const char* badLine;
    } const cases[] = {
        {"the shell's complaint of a missing iostat", {"bash: iostat: command not found"}, false, {},
         "bash: iostat: command not found"},
        {"garbage after two devices: the one being read is dropped",
         {"c0t0d0,Size: 1GB", "c1t0d0,Size: 2GB", "c2t0d0,Size: 3GB"}, true, {"c0t0d0", "c1t0d0", "c2t0d0"}, ""},
        {"a name without its comma: its lines go to the device before",
         {"c0t0d0,Size: 1GB", "c1t0d0", "Size: 2GB"}, true, {"c0t0d0"}, ""},
        {"a 5 KB property name", {"c0t0d0,Size: 1GB", Long + ": x"}, true, {"c0t0d0"}, ""},
        {"an empty name holds the properties that follow, then is dropped", {",Size: 1GB", "c1t0d0,"}, true,
         {"c1t0d0"}, ""},
        {"a colon first", {": 1", "c0t0d0,Size: 1GB"}, false, {}, ": 1"},
        {"nothing", {}, true, {}, ""},
    };
    for (auto const& c : cases) {
        IostatEnrListing const listing = ParseIostatEnr(c.lines);
        EXPECT_EQ(listing.ok, c.ok) << c.what;
        Lines names;
        for (SolarisIostatDevice const& device : listing.devices)
            names.push_back(device.name);
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(listing.badLine, c.badLine) << c.what;
    }
    IostatEnrListing const stray = ParseIostatEnr({"c0t0d0,Size: 1GB", "c1t0d0", "Size: 2GB"});
    // The line c1t0d0 has no comma and starts no device, so the size after it replaces the 1GB of
    // c0t0d0.
    EXPECT_EQ(stray.devices[0].properties.at("Size"), " 2GB");
}

// The number has to be followed by GB, with or without a blank between. Megabytes are refused and
// not converted, and so are negative numbers, nan, and a GB that runs on into other letters.
TEST(IostatEnrListing, SizeInGigabytesOnly)
{
    struct Case
    {
        std::string value;
        bool read;
        double gb;
    } const cases[] = {
        {" 73.40GB <73400057856 bytes>", true, 73.40},
        {" 1.00GB <1073741824 bytes>", true, 1.0},
        {" 0.99GB <1063004405 bytes>", true, 0.99},
        {" 512.00MB <536870912 bytes>", false, 0},
        {" 73.40 GB", true, 73.40},
        {" 73.40", false, 0},
        {" GB", false, 0},
        {" nanGB", false, 0},
        {" -1.00GB", false, 0},
        {" 1GB" + Long, false, 0},
        {"", false, 0},
    };
    for (auto const& c : cases) {
        // No size is negative, so -7 left in place shows that a refused value wrote nothing.
        double gb = -7;
        EXPECT_EQ(ParseIostatSizeGb(c.value, gb), c.read) << c.value.substr(0, 40);
        EXPECT_DOUBLE_EQ(gb, c.read ? c.gb : -7) << c.value.substr(0, 40);
    }
}

// Tells a pool's line from the "no pools available" message and from all else. 68G is 68 * 1048576
// = 71303168 kilobytes. A bare 0 without a unit and the unknown unit P make the line unexpected.
TEST(ZpoolListing, PoolLines)
{
    using K = ZpoolListLineKind;
    struct Case
    {
        std::string line;
        K kind;
        double sizeKb;
        double usedKb;
        // Computed from the two sizes and not read from the percent column: 9.5 / 68 is about
        // 0.1397 where the column says 13%. A pool of size 0 counts as full, 1.0, which avoids
        // dividing 0 by 0.
        double fraction;
    } const cases[] = {
        {"rpool\t68G\t9.50G\t58.5G\t13%\tONLINE\t-", K::Pool, 71303168, 9961472, 9.5 / 68},
        {"tank\t1.36T\t512M\t1.36T\t0%\tONLINE\t-", K::Pool, 1.36 * 1073741824, 524288, 524288 / (1.36 * 1073741824)},
        {"empty\t0\t0\t0\t0%\tONLINE\t-", K::Unexpected, 0, 0, 0},
        {"empty\t0K\t0K\t0K\t0%\tONLINE\t-", K::Pool, 0, 0, 1.0},
        {"big\t2P\t1P\t1P\t50%\tONLINE\t-", K::Unexpected, 0, 0, 0},
        {"no pools available", K::NoPools, 0, 0, 0},
        {"bash: zpool: command not found", K::Unexpected, 0, 0, 0},
        {Long + "\t68G\t9.50G", K::Unexpected, 0, 0, 0},
        {"rpool\t68G", K::Unexpected, 0, 0, 0},
        {"", K::Unexpected, 0, 0, 0},
    };
    for (auto const& c : cases) {
        ZfsPool pool;
        EXPECT_EQ(ParseZpoolListLine(c.line, pool), c.kind) << c.line.substr(0, 40);
        // The pool's figures mean something only for this kind, so for the others the kind alone
        // is compared.
        if (c.kind == K::Pool) {
            EXPECT_DOUBLE_EQ(pool.sizeKb, c.sizeKb) << c.line;
            EXPECT_DOUBLE_EQ(pool.usedKb, c.usedKb) << c.line;
            EXPECT_DOUBLE_EQ(pool.usedFraction, c.fraction) << c.line;
        }
    }
}

TEST(ZpoolListing, StatusMembersAfterConfig)
{
    // Members are taken only below the "config:" line, and those after the errors line no longer
    // count. The column header, the pool's own row and the mirror and raidz rows are left out, so
    // disks of all groups come out in one flat list.
    std::vector<ZfsPoolDevice> const devices = ParseZpoolStatus("tank", {
        "  pool: tank",
        " state: ONLINE",
        " c0t0d0s0 is not listed before config",
        "config:",
        "",
        "        NAME          STATE     READ WRITE CKSUM",
        "        tank          ONLINE       0     0     0",
        "          mirror-0    ONLINE       0     0     0",
        "            c1t0d0s0  ONLINE       0     0     0",
        "            c1t1d0    ONLINE       0     0     0",
        "          raidz1-1    ONLINE       0     0     0",
        "            c2t600A0B800011223300001234567890ABd0  ONLINE 0 0 0",
        "          raidz2-2    ONLINE       0     0     0",
        "        logs",
        "          c3t0d0      ONLINE       0     0     0",
        "        spares",
        "          " + Long + "  AVAIL",
        "",
        "errors: No known data errors",
        "          c4t0d0      ONLINE       0     0     0",
    });
    // Section words such as logs and spares stay in the list with an empty ctdName. A caller can
    // tell from them which section the disks below belong to, but has to skip them when it looks
    // for disks.
    struct Expected
    {
        const char* word;
        const char* ctdName;
        bool hasSlice;
    } const expected[] = {
        {"c1t0d0s0", "c1t0d0", true},
        {"c1t1d0", "c1t1d0", false},
        {"c2t600A0B800011223300001234567890ABd0", "c2t600A0B800011223300001234567890ABd0", false},
        {"logs", "", false},
        {"c3t0d0", "c3t0d0", false},
        {"spares", "", false},
    };
    // The 5000-character spare is not among the members, so the list ends with the word spares.
    ASSERT_EQ(devices.size(), std::size(expected));
    for (size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].word, expected[i].word) << i;
        EXPECT_EQ(devices[i].ctdName, expected[i].ctdName) << i;
        EXPECT_EQ(devices[i].hasSlice, expected[i].hasSlice) << i;
    }
    // An error message has no "config:" line, so it yields an empty list and not a failure.
    EXPECT_TRUE(ParseZpoolStatus("tank", {"cannot open 'tank': no such pool"}).empty());
}

TEST(VxdiskListing, DiskListAndMissingProduct)
{
    // No output at all counts as not installed, just like the shell's complaint; the header line
    // alone is enough to show that the product is there.
    EXPECT_TRUE(VxdiskNotInstalled({}));
    EXPECT_TRUE(VxdiskNotInstalled({"bash: vxdisk: command not found"}));
    EXPECT_FALSE(VxdiskNotInstalled({"DEVICE       TYPE            DISK         GROUP        STATUS"}));

    struct Case
    {
        std::string line;
        bool read;
        // A "-" in the disk or group column is replaced by the device's own name, so emc0_01
        // stands in three fields. Such a group name therefore does not prove that the disk is in a
        // group.
        VxdiskRow row;
    } const cases[] = {
        {"c1t0d0s2     auto:cdsdisk    disk01       dg01         online", true,
         {"c1t0d0s2", "auto:cdsdisk", "disk01", "dg01"}},
        {"emc0_01      auto:none       -            -            online invalid", true,
         {"emc0_01", "auto:none", "emc0_01", "emc0_01"}},
        {"emc0_02      auto:cdsdisk    -", false, {}},
        {Long + " a b c", false, {}},
        {"", false, {}},
    };
    for (auto const& c : cases) {
        // The line needs four fields; the status after them is not kept. One that stops at the
        // third is refused.
        VxdiskRow row;
        EXPECT_EQ(ParseVxdiskListLine(c.line, row), c.read) << c.line.substr(0, 40);
        if (c.read) {
            EXPECT_EQ(row.device, c.row.device);
            EXPECT_EQ(row.type, c.row.type);
            EXPECT_EQ(row.disk, c.row.disk);
            EXPECT_EQ(row.group, c.row.group);
        }
    }
}

TEST(VxdiskListing, DeviceGuidAndPaths)
{
    // The output mixes "key: value" lines with one line for each path. Only the guid and the paths
    // are kept.
    VxdiskDeviceDetail const detail = ParseVxdiskDevice({
        "Device:    emc0_01",
        "devicetag: emc0_01",
        "type:      auto",
        "guid:      {7e3b0a1c-1dd2-11b2-a0b1-00144f6a1b2c}  ",
        "info:      format=cdsdisk,privoffset=256,pubslice=2,privslice=2",
        "Defined regions:",
        " config   priv 000048-000239[000192]: copy=01 offset=000000 enabled",
        "Multipathing information:",
        "numpaths:   3",
        "c2t5006016041E0A1B2d0s2 state=enabled",
        "c3t5006016841E0A1B2d0  state=enabled   type=secondary",
        "  c4t0d0s2 state=enabled",
    });
    // The blanks around the value go, the braces stay.
    EXPECT_EQ(detail.guid, "{7e3b0a1c-1dd2-11b2-a0b1-00144f6a1b2c}");
    // numpaths says 3, but the count comes from the lines read: a path has to start at the
    // beginning of its line, so the indented c4t0d0s2 is not taken.
    ASSERT_EQ(detail.paths.size(), 2u);
    EXPECT_EQ(detail.paths[0].ctdName, "c2t5006016041E0A1B2d0");
    EXPECT_EQ(detail.paths[0].slice, 2);
    EXPECT_TRUE(detail.paths[0].hasSlice);
    // Without a slice, the blank ends the name (not the "s" of "state").
    EXPECT_EQ(detail.paths[1].ctdName, "c3t5006016841E0A1B2d0");
    EXPECT_FALSE(detail.paths[1].hasSlice);
    // An error message is no failure of its own here; it just gives no paths.
    EXPECT_TRUE(ParseVxdiskDevice({"VxVM vxdisk ERROR V-5-1-558 Disk x: Disk not in the configuration"}).paths.empty());
}

TEST(VxdiskListing, DiskGroupDirectoryAndFileSystemSizes)
{
    using K = VxDskEntryKind;
    struct Case
    {
        std::string line;
        // A name alone maps to itself and "name -> target" maps to the target. Lines that start
        // with a dot, and empty ones, are skipped; other shapes are Listed, with no mapping to
        // use.
        K kind;
        // Ends in exactly one slash, also when the entry already had one, as emc0_01/ does. The
        // slash matters when file systems are matched by this prefix.
        const char* path;
        const char* target;
    } const cases[] = {
        // As a real host lists it: "total", ".", "..", then one directory a disk group.
        {"  ", K::Listed, "", ""},
        {".  ", K::Skipped, "", ""},
        {"..  ", K::Skipped, "", ""},
        {"datadg  ", K::Mapping, "/dev/vx/dsk/datadg/", "datadg"},
        {"bootdg -> rootdg", K::Mapping, "/dev/vx/dsk/bootdg/", "rootdg"},
        // A link to a device's own directory.
        {"rootdg -> emc0_01/", K::Mapping, "/dev/vx/dsk/rootdg/", "emc0_01/"},
        {"emc0_01/ -> ../../dsk/emc0_01/", K::Mapping, "/dev/vx/dsk/emc0_01/", "../../dsk/emc0_01/"},
        {"a b", K::Listed, "", ""},
        {"a longarrow c", K::Listed, "", ""},
        {"", K::Skipped, "", ""},
        {"./", K::Skipped, "", ""},
        {"../ x", K::Skipped, "", ""},
        {Long, K::Listed, "", ""},
    };
    for (auto const& c : cases) {
        VxDskMapping mapping;
        EXPECT_EQ(ParseVxDskEntry(c.line, mapping), c.kind) << c.line.substr(0, 40);
        if (c.kind == K::Mapping) {
            EXPECT_EQ(mapping.path, c.path);
            EXPECT_EQ(mapping.target, c.target);
        }
    }

    // The volumes of datadg2 share their first letters with datadg; only the slash at the end of
    // the mapped path keeps them out of datadg's sum. The two volumes of bigdg add up to more than
    // 64 bits.
    std::vector<SolarisVxDevice> const fileSystems = {
        {8388608, 2097152, "/dev/vx/dsk/datadg/vol01"},
        {1048576, 0, "/dev/vx/dsk/datadg2/vol01"},
        {10485760, 2621440, "/dev/vx/dsk/rootdg/vol01"},
        {5242880, 1048576, "/dev/vx/dsk/rootdg/vol02"},
        {2097152, 1048576, "/dev/vx/dsk/bootdg/rootvol"},
        {1048576, 1024, "/dev/vx/dsk/otherdg/vol01"},
        {UINT64_MAX, UINT64_MAX, "/dev/vx/dsk/bigdg/vol01"},
        {1, 1, "/dev/vx/dsk/bigdg/vol02"},
    };
    // Two paths lead to rootdg, its own and the bootdg link, and two entries point to a device
    // directory and not to a group.
    std::vector<VxDskMapping> const mappings = {
        {"/dev/vx/dsk/datadg/", "datadg"},   {"/dev/vx/dsk/datadg2/", "datadg2"},
        {"/dev/vx/dsk/rootdg/", "rootdg"},   {"/dev/vx/dsk/bootdg/", "rootdg"},
        {"/dev/vx/dsk/otherdg/", "emc0_02/"}, {"/dev/vx/dsk/bigdg/", "emc0_03/"},
    };
    struct Sum
    {
        // Device, group and the number of disks in the group. The group's sums are divided by that
        // number, as the listings do not say which disk holds what: 8388608 over 2 disks gives
        // 4194304 for each.
        VeritasDiskOfGroup disk;
        uint64_t sizeKb;
        uint64_t usedKb;
        // One for each file system counted, not for each mapping: rootdg has two mappings but
        // three volumes.
        size_t mapped;
    } const sums[] = {
        {{"emc0_01", "datadg", 1}, 8388608, 2097152, 1},
        {{"emc0_05", "datadg", 2}, 4194304, 1048576, 1}, // one of the group's two disks
        {{"emc0_06", "rootdg", 1}, 17825792, 4718592, 3}, // with the volume seen through bootdg
        {{"emc0_02", "otherdg", 1}, 1048576, 1024, 1},   // a link to the device
        {{"emc0_03", "bigdg", 1}, UINT64_MAX, UINT64_MAX, 2},
        {{"emc0_04", "nodg", 1}, 0, 0, 0},
    };
    for (Sum const& sum : sums) {
        SCOPED_TRACE(sum.disk.device);
        // A file system counts if its mapping's target is the disk's group or its device. For
        // rootdg, 10485760 + 5242880 + 2097152 = 17825792. A sum past 64 bits stays at UINT64_MAX
        // and does not wrap to a small figure, and a group without file systems gives 0.
        VeritasFileSystemUse const use = SumVeritasFileSystems(sum.disk, fileSystems, mappings);
        EXPECT_EQ(use.sizeKb, sum.sizeKb);
        EXPECT_EQ(use.usedKb, sum.usedKb);
        EXPECT_EQ(use.mappedPaths.size(), sum.mapped);
    }
}

// In the "w" form the target is the port name in capitals, a "d" and the LUN, which is read as hex
// and written as decimal: "a" gives d10. The "g" form gives the capitalised identifier without a
// LUN. The driver name and the instance number join into names such as ssd12.
TEST(PathToInst, WwnAndGuidForms)
{
    using K = PathToInstLineKind;
    struct Case
    {
        std::string line;
        // Each way to fail has its own kind. Paths that carry no such name, like sd@0,0, or an
        // empty one are Unmappable, which is ordinary for local disks; the other kinds point to a
        // line of an unexpected shape.
        K kind;
        const char* name;
        const char* target;
        bool hasLun;
    } const cases[] = {
        {"\"/pci@1f,4000/fibre-channel@2/ssd@w21000020374da2c0,a\" 12 \"ssd\"", K::Mapping, "ssd12",
         "21000020374DA2C0d10", true},
        {"\"/pci@1f,4000/fibre-channel@2/ssd@w21000020374da2c0,0\" 3 \"ssd\"", K::Mapping, "ssd3",
         "21000020374DA2C0d0", true},
        {"\"/scsi_vhci/ssd@g600a0b800011223300001234567890ab\" 7 \"ssd\"", K::Mapping, "ssd7",
         "600A0B800011223300001234567890AB", false},
        {"\"/pci@1f,4000/scsi@3/sd@0,0\" 0 \"sd\"", K::Unmappable, "", "", false},
        {"\"/pci@1f,4000/fibre-channel@2/ssd@w21000020374da2c0,a 12 \"ssd\"", K::Unterminated, "", "", false},
        {"\"/pci@1f,4000/fibre-channel@2/ssd@w21000020374da2c0\" 12 \"ssd\"", K::NoLun, "", "", false},
        {"\"/pci@1f,4000/fibre-channel@2/ssd@w21000020374da2c0,zz\" 12 \"ssd\"", K::BadLun, "", "", false},
        {"\"/pci@1f,4000/fibre-channel@2/ssd@w21000020374da2c0,123456789\" 12 \"ssd\"", K::BadLun, "", "", false},
        {"\"/scsi_vhci/ssd@g\" 7 \"ssd\"", K::Unmappable, "", "", false},
        {"\"/x/ssd@w,0\" 7 \"ssd\"", K::Unmappable, "", "", false},
        {"\"/scsi_vhci/ssd@g600a\"", K::BadFormat, "", "", false},
        {"\"/scsi_vhci/ssd@g600a\" 123456789", K::BadFormat, "", "", false},
        {"\"/scsi_vhci/ssd@g" + Long + "\" 7 \"ssd\"", K::BadFormat, "", "", false},
        {"", K::BadFormat, "", "", false},
    };
    for (auto const& c : cases) {
        SubsystemDeviceMapping mapping;
        EXPECT_EQ(ParsePathToInstLine(c.line, mapping), c.kind) << c.line.substr(0, 60);
        // Only a Mapping fills the struct, so for the other kinds nothing in it is compared.
        if (c.kind == K::Mapping) {
            EXPECT_EQ(mapping.subsystemName, c.name);
            EXPECT_EQ(mapping.target, c.target);
            EXPECT_EQ(mapping.hasLun, c.hasLun);
        }
    }
}

TEST(PathToInst, CtdMatchOwnNameOrMapping)
{
    // Both targets share their first letters, and "d1" is also the start of "d10", so a plain text
    // search would give LUN 10's disk to LUN 1.
    SubsystemDeviceMapping const lun1{"ssd1", "21000020374DA2C0d1", 1, true};
    SubsystemDeviceMapping const lun10{"ssd10", "21000020374DA2C0d10", 10, true};
    // Without a LUN the target ends before the "d", so whatever follows it in the disk name, such
    // as d0, is accepted.
    SubsystemDeviceMapping const guid{"ssd7", "600A0B800011223300001234567890AB", 0, false};
    struct Case
    {
        const char* own;
        // Null for a device that has no mapping; its own name then has to equal the text in full
        // and in case.
        SubsystemDeviceMapping const* mapping;
        const char* ctdText;
        bool matches;
    } const cases[] = {
        {"c0t0d0", nullptr, "c0t0d0", true},
        {"c0t0d0", nullptr, "c0t0d01", false},
        {"c0t0d0", nullptr, "C0T0D0", false},
        {"", &lun1, "c4t21000020374DA2C0d1", true},
        // LUN 1 does not claim LUN 10's slices; LUN 10 claims its own.
        {"", &lun1, "c4t21000020374DA2C0d10", false},
        {"", &lun10, "c4t21000020374DA2C0d10", true},
        {"", &lun10, "c4t21000020374DA2C0d1", false},
        {"", &lun1, "c4t21000020374DA2C0d10c5t21000020374DA2C0d1", true},
        {"", &guid, "c6t600A0B800011223300001234567890ABd0", true},
        {"", &guid, "c6t600a0b800011223300001234567890abd0", false},
        {"", &guid, "", false},
    };
    // A mapping's target may stand anywhere in the text, but with a LUN no digit may follow it. In
    // the text with two names the first hit is d10 and fails, and the search goes on to the d1
    // behind it. Case counts, which is why ParsePathToInstLine puts targets in capitals.
    for (auto const& c : cases)
        EXPECT_EQ(DoesCtdMatch(c.own, c.mapping, c.ctdText), c.matches) << c.ctdText;
}

// An entry is an identity and a path with a disk name under /dev/rdsk/. Two fields without such a
// path are Ignored, also a /dev/dsk path or an rdsk path that ends at its slash; a line with a
// single field, an empty one or an overlong identity is Unexpected.
TEST(CldeviceListing, EntriesOfThisNode)
{
    using K = CldeviceLineKind;
    struct Case
    {
        std::string line;
        K kind;
        const char* identity;
        const char* ctdName;
    } const cases[] = {
        {"d3                  node1:/dev/rdsk/c1t0d0", K::Entry, "d3", "c1t0d0"},
        {"d12   node1:/dev/rdsk/c4t600A0B800011223300001234567890ABd0", K::Entry, "d12",
         "c4t600A0B800011223300001234567890ABd0"},
        {"d4                  node1:/dev/rdsk/", K::Ignored, "", ""},
        {"d5                  node1:/dev/dsk/c1t0d0", K::Ignored, "", ""},
        {"bash: cldevice: command not found", K::Ignored, "", ""},
        {"d6", K::Unexpected, "", ""},
        {Long + " node1:/dev/rdsk/c1t0d0", K::Unexpected, "", ""},
        {"", K::Unexpected, "", ""},
    };
    for (auto const& c : cases) {
        CldeviceEntry entry;
        EXPECT_EQ(ParseCldeviceLine(c.line, entry), c.kind) << c.line.substr(0, 40);
        // The entry is filled only for this kind. The node name before the colon is not kept, so
        // the caller has to make sure that the lines are those of its own node.
        if (c.kind == K::Entry) {
            EXPECT_EQ(entry.identity, c.identity);
            EXPECT_EQ(entry.ctdName, c.ctdName);
        }
    }
}

} // namespace
} // namespace Qorva
