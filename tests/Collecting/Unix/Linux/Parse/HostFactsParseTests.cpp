/*
 * Pins down how text printed on a Linux host becomes facts: maker, model and service tag from
 * dmidecode, signs of VMware and Xen, Oracle ASM's disk directory and version, and a shell's
 * complaint that a tool is missing. Each test passes literal lines to functions that see nothing
 * but that text and compares the result, so the tests share no state and may run in any order.
 * Many rows are near misses, which fix how strict each match is.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/DmidecodeSystem.h"
#include "Collecting/Unix/Linux/Parse/MissingTool.h"
#include "Collecting/Unix/Linux/Parse/OracleAsmProbe.h"
#include "Collecting/Unix/Linux/Parse/VirtualHostSigns.h"

namespace Qorva {
namespace {

using Lines = std::vector<std::string>;

// Keys are matched with their case, so the lower-case manufacturer row is Other, while the leading
// tab is optional. A blank at the end of a value is dropped: "PowerEdge R740 " gives "PowerEdge
// R740". A permission complaint outranks a key in the same line, as the row holding both shows.
TEST(DmidecodeSystem, SystemInformationLines)
{
    using K = DmiSystemLine::Kind;
    struct Case
    {
        std::string line;
        K kind;
        // Null marks the row whose value is checked by length alone; it must not reach the string
        // comparison below.
        const char* value;
    } const cases[] = {
        {"# dmidecode 3.4", K::Other, ""},
        {"System Information", K::Other, ""},
        {"\tManufacturer: Dell Inc.", K::Manufacturer, "Dell Inc."},
        {"\tProduct Name: PowerEdge R740 ", K::Model, "PowerEdge R740"},
        {"\tSerial Number: 7XK2LM2", K::ServiceTag, "7XK2LM2"},
        // Nothing after the key, or not even the blank: an empty value.
        {"\tSerial Number:", K::ServiceTag, ""},
        {"\tSerial Number: ", K::ServiceTag, ""},
        // The character after the colon is skipped whatever it is.
        {"Manufacturer:QEMU", K::Manufacturer, "EMU"},
        {"\tSKU Number: Not Specified", K::Other, ""},
        {"\tmanufacturer: lower", K::Other, ""},
        {"/dev/mem: Permission denied", K::PermissionDenied, ""},
        {"Manufacturer: x /dev/mem: Permission denied", K::PermissionDenied, ""},
        {"\tManufacturer: " + std::string(5000, 'M'), K::Manufacturer, nullptr},
        {"\x01\xff", K::Other, ""},
    };
    for (auto const& c : cases) {
        DmiSystemLine const row = ParseDmidecodeSystemLine(c.line);
        EXPECT_EQ(row.kind, c.kind) << c.line.substr(0, 40);
        if (c.value) {
            EXPECT_EQ(row.value, c.value) << c.line.substr(0, 40);
        } else {
            // All 5000 characters come back: a long value is neither cut nor refused.
            EXPECT_EQ(row.value.size(), 5000u);
        }
    }
}

// Case is ignored, but the word VMware alone is not enough: three rows that hold it are refused,
// and these lack the Rev: field that the accepted rows have.
TEST(VirtualHostSigns, VmwareScsiEntriesAndXenDriverLines)
{
    struct Case
    {
        const char* line;
        bool vmware;
    } const cases[] = {
        {"  Vendor: VMware   Model: Virtual disk     Rev: 1.0 ", true},
        {"  vendor: vmware   model: virtual disk     rev: 1.0 ", true},
        {"  Vendor: NECVMWar Model: VMware IDE CDR10 Rev: 1.00", true},
        {"  Vendor: VMware   Model: Virtual disk CDROM", false},
        {"  Vendor: VMware   Model: Virtual disk floppy", false},
        {"  Vendor: VMware  Model: Virtual disk", false},
        {"  Vendor: ATA      Model: Samsung SSD 860  Rev: 4B6Q", false},
        {"Host: scsi0 Channel: 00 Id: 00 Lun: 00", false},
        {"", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(IsVmwareScsiLine(c.line), c.vmware) << c.line;

    EXPECT_TRUE(IsNoSmbiosLine("# No SMBIOS nor DMI entry point found, sorry."));
    EXPECT_FALSE(IsNoSmbiosLine("# no smbios"));
    EXPECT_FALSE(IsNoSmbiosLine(""));

    // The kernel's time stamp, the capitals and the final period make no difference to the match.
    EXPECT_TRUE(IsXenDriverLine("[    0.912] Initialising Xen virtual ethernet driver."));
    EXPECT_TRUE(IsXenDriverLine("initialising xen virtual ethernet driver"));
    EXPECT_FALSE(IsXenDriverLine("[    0.912] e1000: Intel(R) PRO/1000 Network Driver"));
}

// The directory exists only if the first line is exactly "yes": a trailing blank, a capital or a
// "yes" on the second line counts as no, and so does empty output.
TEST(OracleAsmProbe, DirectoryAnswerAndVersion)
{
    struct Case
    {
        Lines lines;
        bool exists;
    } const cases[] = {
        {{"yes"}, true}, {{"no"}, false}, {{"yes "}, false}, {{"Yes"}, false}, {{}, false}, {{"no", "yes"}, false},
    };
    // An empty answer has no first line to print, hence the substitute text.
    for (auto const& c : cases)
        EXPECT_EQ(AsmDiskDirectoryExists(c.lines), c.exists) << (c.lines.empty() ? "<none>" : c.lines[0]);

    // The first line alone is the version; the one after it is dropped.
    EXPECT_EQ(OracleAsmVersion({"2.1.11", "x"}), std::optional<std::string>("2.1.11"));
    // The version command printed an empty line: the application is still recorded, without
    // a version; without a line there is none.
    EXPECT_EQ(OracleAsmVersion({""}), std::optional<std::string>(""));
    EXPECT_EQ(OracleAsmVersion({}), std::nullopt);
    // oracleasm missing: the shell's message is no version (bash, dash).
    EXPECT_EQ(OracleAsmVersion({"bash: line 1: oracleasm: command not found"}), std::nullopt);
    EXPECT_EQ(OracleAsmVersion({"sh: 1: oracleasm: not found"}), std::nullopt);
}

// The tool's name has to fill its whole field, so lspci is not found in mylspci or lspci2, and the
// complaint has to make up the line, not merely occur in it.
TEST(MissingTool, TheShellsAndSudosComplaintsNameTheToolAlone)
{
    struct Case
    {
        std::string line;
        char const* tool;
        bool missing;
    } const cases[] = {
        {"bash: line 1: dmidecode: command not found", "dmidecode", true},
        {"sh: 1: lspci: not found", "lspci", true},
        {"ksh: lspci: not found", "lspci", true},
        {"sudo: dmidecode: command not found", "dmidecode", true},
        // sudo's line after TrimSudoFirstLine took its prefix off.
        {"dmidecode: command not found", "dmidecode", true},
        {"zsh: command not found: lspci", "lspci", true},
        // A remote terminal's line end.
        {"bash: lspci: command not found\r", "lspci", true},
        // Another command, or another tool, or the text inside a longer line.
        {"bash: line 1: mylspci: command not found", "lspci", false},
        {"bash: line 1: lspci2: command not found", "lspci", false},
        {"bash: line 1: lspci: command not found", "dmidecode", false},
        {"zsh: command not found: mylspci", "lspci", false},
        {"\tProduct Name: lspci: not found yet", "lspci", false},
        {"00:02.0 VGA compatible controller: Intel Corporation UHD Graphics 630", "lspci", false},
        {"", "lspci", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(IsToolMissingLine(c.line, c.tool), c.missing) << c.line << " / " << c.tool;
}

} // namespace
} // namespace Qorva
