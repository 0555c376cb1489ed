/*
 * Checks the parsers that turn lines of find -ls, dmsetup ls and multipath output into pairs of a
 * key and a value, one line at a time. For mapper devices the key is the path with the readable
 * name and the value the path of the dm node, so the mapper link, dmsetup and multipath listings
 * can describe the same mapping: "vg00-root -> ../dm-0" and "vg00-root (253, 0)" give the same
 * pair. Lines that carry no mapping are refused or classified, and their rows are not looked at.
 */
#include <gtest/gtest.h>

#include <string>

#include "Collecting/Unix/Linux/Parse/DmsetupListing.h"
#include "Collecting/Unix/Linux/Parse/FindLinkListing.h"
#include "Collecting/Unix/Linux/Parse/MultipathListing.h"

namespace Qorva {
namespace {

// The columns that "find -ls" prints before the name.
const std::string Ls = "   517      0 lrwxrwxrwx   1 root     root            7 Mar  4 09:12 ";

// The name starts at a slash that follows a blank, so a line starting directly with the name is
// refused. A target of the form "../dm-0" becomes "/dev/mapper/dm-0" in the value, while an
// absolute one is kept. Escaped blanks do not end the name, and their backslashes stay in the key.
TEST(FindLinks, MapperLinksByName)
{
    struct Case
    {
        const char* what;
        std::string line;
        bool parsed;
        const char* key;
        const char* target;
        const char* value;
    };
    const Case cases[] = {
        {"relative target", Ls + "/dev/mapper/vg00-root -> ../dm-0", true, "/dev/mapper/vg00-root", "../dm-0", "/dev/mapper/dm-0"},
        {"absolute target", Ls + "/dev/mapper/mpatha -> /dev/dm-3", true, "/dev/mapper/mpatha", "/dev/dm-3", "/dev/dm-3"},
        {"escaped blanks in the name", Ls + "/dev/mapper/my\\ vg-lv\\ 1 -> ../dm-2", true, "/dev/mapper/my\\ vg-lv\\ 1", "../dm-2", "/dev/mapper/dm-2"},
        {"name at the start of the line", " /dev/mapper/x -> ../dm-9", true, "/dev/mapper/x", "../dm-9", "/dev/mapper/dm-9"},
        {"name from the first character", "/dev/mapper/x -> ../dm-9", false, "", "", ""},
        {"no arrow", Ls + "/dev/mapper/control", false, "", "", ""},
        {"arrow at the start", " -> ../dm-0", false, "", "", ""},
        {"empty name", Ls + " -> ../dm-0", false, "", "", ""},
        {"garbage", "find: '/dev/mapper': No such file or directory", false, "", "", ""},
        {"a 5 KB name", Ls + "/dev/mapper/" + std::string(5000, 'n') + " -> ../dm-1", true, "", "../dm-1", "/dev/mapper/dm-1"},
    };
    for (const Case& c : cases) {
        LinkMapping mapping;
        ASSERT_EQ(ParseDevMapperLinkLine(c.line, mapping), c.parsed) << c.what;
        if (!c.parsed)
            continue;
        // An empty key in a parsed case stands for the 5000-character name, which must come
        // through uncut.
        if (*c.key != '\0')
            EXPECT_EQ(mapping.key, c.key) << c.what;
        else
            EXPECT_EQ(mapping.key, "/dev/mapper/" + std::string(5000, 'n')) << c.what;
        EXPECT_EQ(mapping.target, c.target) << c.what;
        EXPECT_EQ(mapping.value, c.value) << c.what;
    }
}

// The key is the name without the /dev/disk/by-id/ directory; a name elsewhere is kept whole, and
// one that is empty after the directory is refused. Only "../../" turns into "/dev/", so
// "../../sdb" gives "/dev/sdb" while "../dm-0" stays as it is.
TEST(FindLinks, DiskByIdLinksByFileName)
{
    struct Case
    {
        std::string line;
        bool parsed;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {Ls + "/dev/disk/by-id/scsi-36001405a1b2c3d4 -> ../../sdb", true, "scsi-36001405a1b2c3d4", "/dev/sdb"},
        {Ls + "/dev/disk/by-id/wwn-0x5000c500a1b2c3d4-part1 -> ../../sda1", true, "wwn-0x5000c500a1b2c3d4-part1", "/dev/sda1"},
        {Ls + "/dev/disk/by-id/dm-name-vg00-root -> ../dm-0", true, "dm-name-vg00-root", "../dm-0"},
        {Ls + "/dev/disk/by-id/ata-WDC\\ WD10 -> /dev/sdc", true, "ata-WDC\\ WD10", "/dev/sdc"},
        {Ls + "elsewhere/x -> ../../sdd", true, "elsewhere/x", "/dev/sdd"},
        {Ls + "/dev/disk/by-id/ -> ../../sde", false, "", ""},
        {Ls + "/dev/disk/by-id", false, "", ""},
    };
    for (const Case& c : cases) {
        LinkMapping mapping;
        ASSERT_EQ(ParseDiskByIdLinkLine(c.line, mapping), c.parsed) << c.line;
        if (!c.parsed)
            continue;
        EXPECT_EQ(mapping.key, c.key) << c.line;
        EXPECT_EQ(mapping.value, c.value) << c.line;
    }
}

// The number after the comma or colon is the minor, and it alone makes the value: "(253, 12)"
// gives /dev/mapper/dm-12. Each way a line can fail has its own kind.
TEST(Dmsetup, LinesAndWhatEachOneIs)
{
    using K = DmsetupLineKind;
    struct Case
    {
        const char* what;
        std::string line;
        K kind;
        const char* key;
        unsigned minor;
    };
    // The closing parenthesis is looked for after the separator, so "(253) 0," counts as having
    // none. 4294967296 is one past 32 bits and is refused instead of wrapping to minor 0. The
    // echoed commands hold "|" or "(" inside the quotes and must still be recognised as commands.
    const Case cases[] = {
        {"comma form", "vg00-root\t(253, 0)", K::Mapping, "/dev/mapper/vg00-root", 0},
        {"colon form", "vg00-swap_1\t(253:1)", K::Mapping, "/dev/mapper/vg00-swap_1", 1},
        {"blanks around the name", "  mpatha  \t(253, 12)", K::Mapping, "/dev/mapper/mpatha", 12},
        {"name with blanks", "my vg-lv\t(253:3)", K::Mapping, "/dev/mapper/my vg-lv", 3},
        {"no devices", "No devices found", K::NoDevicesFound, "", 0},
        {"echoed sudo command", "echo 'pa|ss' | sudo -S -p '' /sbin/dmsetup ls", K::EchoedSudoCommand, "", 0},
        {"echoed printf form", "printf '%s\\n' 'pa(ss' | sudo -S /sbin/dmsetup ls", K::EchoedSudoCommand, "", 0},
        {"the shell's error", "sudo: /sbin/dmsetup: command not found", K::Unexpected, "", 0},
        {"empty line", "", K::Unexpected, "", 0},
        {"no separator", "vg00-root\t(253 0)", K::NoCommaOrColon, "", 0},
        {"no close paren", "vg00-root\t(253, 0", K::NoCloseParen, "", 0},
        {"close paren before the separator", "vg00-root\t(253) 0,", K::NoCloseParen, "", 0},
        {"minor not a number", "vg00-root\t(253, x)", K::NoMinor, "", 0},
        {"minor beyond 32 bits", "vg00-root\t(253, 4294967296)", K::NoMinor, "", 0},
        {"parenthesis first", "(253:4)", K::Mapping, "/dev/mapper/", 4},
        {"a 5 KB line", std::string(5000, 'd') + "\t(253:7)", K::Mapping, "", 7},
    };
    for (const Case& c : cases) {
        DmsetupRow row;
        ASSERT_EQ(ParseDmsetupLine(c.line, row), c.kind) << c.what;
        if (c.kind != K::Mapping)
            continue;
        // The 5 KB line has no key listed here; for it only the kind, the minor and the value are
        // checked.
        if (*c.key != '\0') {
            EXPECT_EQ(row.key, c.key) << c.what;
        }
        EXPECT_EQ(row.minor, c.minor) << c.what;
        EXPECT_EQ(row.value, "/dev/mapper/dm-" + std::to_string(c.minor)) << c.what;
    }
}

// The words go by position: map name, serial, dm name. Fewer than three make the line unexpected,
// and since only blanks separate words, the line with tabs counts as a single one. The serial
// keeps its parentheses.
TEST(Multipath, HeadLinesOfMaps)
{
    using K = MultipathLineKind;
    struct Case
    {
        const char* what;
        std::string line;
        K kind;
        const char* mapName;
        const char* serial;
        const char* dmName;
    };
    const Case cases[] = {
        {"alias, wwid, node", "mpatha (3600508b4000156d700012000000b0000) dm-2 HP,HSV200", K::Mapping, "mpatha", "(3600508b4000156d700012000000b0000)", "dm-2"},
        {"runs of blanks", "mpathb  (36001405a1b2)   dm-3  LIO-ORG,disk", K::Mapping, "mpathb", "(36001405a1b2)", "dm-3"},
        {"no separate alias", "3600508b4000156d7 dm-4 HP,HSV200", K::Mapping, "3600508b4000156d7", "dm-4", "HP,HSV200"},
        {"not installed", "sudo: /sbin/multipath: No such file or directory", K::NotInstalled, "", "", ""},
        {"two words", "mpathc (3600)", K::Unexpected, "", "", ""},
        {"empty", "", K::Unexpected, "", "", ""},
        {"tabs are no separators", "mpathd\t(36)\tdm-5", K::Unexpected, "", "", ""},
    };
    for (const Case& c : cases) {
        MultipathRow row;
        ASSERT_EQ(ParseMultipathLine(c.line, row), c.kind) << c.what;
        if (c.kind != K::Mapping)
            continue;
        EXPECT_EQ(row.mapName, c.mapName) << c.what;
        EXPECT_EQ(row.serial, c.serial) << c.what;
        EXPECT_EQ(row.dmName, c.dmName) << c.what;
        // Key and value are the first and third words under /dev/mapper/, so mpatha on dm-2 gives
        // /dev/mapper/mpatha and /dev/mapper/dm-2.
        EXPECT_EQ(row.key, std::string("/dev/mapper/") + c.mapName) << c.what;
        EXPECT_EQ(row.value, std::string("/dev/mapper/") + c.dmName) << c.what;
    }
}

} // namespace
} // namespace Qorva
