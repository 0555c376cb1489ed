/*
 * Tests two text sources that help identify disks: the session listing of iscsiadm, which ties a
 * disk to its iSCSI target, and a SCSI id line, which is normalised and then judged usable as a
 * serial or not. The first parser works through a whole listing and carries the latest target
 * forward to the disks below it. The second source takes two calls in a fixed order, since the
 * judgement is made on normalised text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/IscsiadmSessions.h"
#include "Collecting/Unix/Linux/Parse/ScsiIdSerial.h"

namespace Qorva {
namespace {

// "iscsiadm -m session --print=3" of open-iscsi 2.1 with two sessions, the second with two LUNs.
const std::vector<std::string> TwoSessions = {
    "iSCSI Transport Class version 2.0-870",
    "version 2.1.8",
    "Target: iqn.2003-01.org.linux-iscsi.store1:sn.4a1b2c3d ",
    "\tCurrent Portal: 127.0.0.1:3260,1",
    "\t\t************************",
    "\t\tAttached SCSI devices:",
    "\t\t************************",
    "\t\tHost Number: 3\tState: running",
    "\t\tscsi3 Channel 00 Id 0 Lun: 0",
    "\t\t\tAttached scsi disk sdb\t\tState: running",
    "Target: iqn.2001-05.com.vendor:0-8a0906-lun 2",
    "\t\tscsi4 Channel 00 Id 0 Lun: 0",
    "\t\t\tAttached scsi disk sdc\t\tState: running",
    "\t\tscsi4 Channel 00 Id 0 Lun: 1",
    "\t\t\tAttached scsi disk sdd",
};

TEST(IscsiadmSessions, DisksTakeTheirSessionsTarget)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> lines;
        // Disk and target in listing order. The target loses its trailing blank here, but inner
        // blanks stay, as in "lun 2". A disk with no target above it, or with an empty one, gives
        // no pair.
        std::vector<std::pair<std::string, std::string>> mappings;
        // Target texts as they stand after the key: the first keeps its trailing blank, and an
        // empty target is still listed.
        std::vector<std::string> targets;
    };
    const Case cases[] = {
        {"two sessions",
         TwoSessions,
         {{"sdb", "iqn.2003-01.org.linux-iscsi.store1:sn.4a1b2c3d"},
          {"sdc", "iqn.2001-05.com.vendor:0-8a0906-lun 2"},
          {"sdd", "iqn.2001-05.com.vendor:0-8a0906-lun 2"}},
         {"iqn.2003-01.org.linux-iscsi.store1:sn.4a1b2c3d ", "iqn.2001-05.com.vendor:0-8a0906-lun 2"}},
        {"a disk before any target", {"\t\t\tAttached scsi disk sdz\t\tState: running", "Target: t1", "Attached scsi disk sdb"}, {{"sdb", "t1"}}, {"t1"}},
        {"an empty target", {"Target: ", "Attached scsi disk sdb"}, {}, {""}},
        {"no sessions", {"iscsiadm: No active sessions."}, {}, {}},
        {"a 5 KB disk name", {"Target: t", "Attached scsi disk " + std::string(5000, 's')}, {{std::string(5000, 's'), "t"}}, {"t"}},
        {"lower-case key", {"target: t", "Attached scsi disk sdb"}, {}, {}},
    };
    for (const Case& c : cases) {
        IscsiAdmListing listing = ParseIscsiadmSessions(c.lines);
        std::vector<std::pair<std::string, std::string>> mappings;
        // Pairs of strings can already be compared and printed by gtest, so the row type needs no
        // operators for this test.
        for (IscsiAdmRow const& row : listing.mappings)
            mappings.emplace_back(row.disk, row.target);
        EXPECT_EQ(mappings, c.mappings) << c.what;
        EXPECT_EQ(listing.targets, c.targets) << c.what;
    }
}

TEST(ScsiIdSerial, NormalisedTextAndWhetherItIsUsable)
{
    struct Case
    {
        const char* what;
        std::string line;
        // A run of blanks and tabs shrinks to one blank, also at the ends, which aren't trimmed.
        // Line feeds vanish without leaving a blank, so "SN01234\n567\n" joins up as "SN01234567".
        std::string text;
        // Needs at least 8 characters and no excluded vendor. SKVZ is excluded only together with
        // TORVA.
        bool usable;
    };
    const Case cases[] = {
        {"blank runs between vendor, product and serial", "SATA     WDC WD10EZEX-08W   WD-WCC6Y3KF1234", "SATA WDC WD10EZEX-08W WD-WCC6Y3KF1234", true},
        {"a lone tab", "a\tb\t\t c", "a b c", false},
        {"leading and trailing runs keep one blank", "  \tSN0123456 \t", " SN0123456 ", true},
        {"line feeds dropped", "SN01234\n567\n", "SN01234567", true},
        {"exactly 7 characters", "1234567", "1234567", false},
        {"exactly 8 characters", "12345678", "12345678", true},
        {"empty", "", "", false},
        {"excluded vendor", "SQUENDRARUDA VIRTUAL-DISK", "SQUENDRARUDA VIRTUAL-DISK", false},
        {"excluded vendor after blank runs", "SStrelvo    Vintarro  disk", "SStrelvo Vintarro disk", false},
        {"SKVZ without TORVA", "SKVZ LUN 00A1B2C3", "SKVZ LUN 00A1B2C3", true},
        {"SKVZ with TORVA", "SKVZ TORVA 00A1B2C3", "SKVZ TORVA 00A1B2C3", false},
        {"a 5 KB line", std::string(5000, 'S') + "  \t  X", std::string(5000, 'S') + " X", true},
    };
    for (const Case& c : cases) {
        std::string text = NormaliseScsiIdSerial(c.line);
        EXPECT_EQ(text, c.text) << c.what;
        // Takes the normalised text, not the raw line: "SStrelvo    Vintarro" has to shrink to
        // single blanks before the vendor is recognised.
        EXPECT_EQ(IsUsableScsiIdSerial(text), c.usable) << c.what;
    }
}

} // namespace
} // namespace Qorva
