// Host facts of Linux hosts over recorded hosts: dmidecode's system values, the rules that mark
// a host virtual (in their order), and ASMLIB with its version; exact command texts, sudo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LinuxUsageTesting.h"
#include "TargetFramework/DataObjects/App.h"

namespace Qorva::Test {
namespace {

// Feeds recorded command answers to the Linux back-end and checks what it stores in the host's
// Machine. The constants hold the exact command texts, because an answer is recorded under the
// text of its command and the command log is compared with it. A test records the answers in a
// folder, gets a host from SettledHost, calls GetDmiDecode, CheckIfVirtual or IsOracleAsmInstalled
// directly, and then looks at the machine and the trace. The trace spans all cases of a test
// unless it is cleared, so counts after a loop are totals.
std::string const Dmidecode = "dmidecode -t 1";
// Only a host without an SMBIOS table gets a line back from this; an empty answer means that there
// is a table.
std::string const NoSmbios = "dmidecode | grep \"No SMBIOS nor DMI entry point found\"";
std::string const Dmesg = "dmesg | grep -i \"Initialising Xen virtual ethernet driver\"";
// Asked only when the live kernel log shows no Xen driver.
std::string const DmesgFile = "cat /var/log/dmesg | grep -i \"Initialising Xen virtual ethernet driver\"";
// The answer is a word in both cases, so "no" can be told apart from a test that could not run.
std::string const AsmDirectory = "if [ -d /dev/oracleasm/disks ]; then echo yes; else echo no; fi";
// Prints the third word of the version line, which is the bare version number.
std::string const AsmVersion = "oracleasm -V | awk '{ print $3 }'";

std::string const NoSmbiosLine = "# No SMBIOS nor DMI entry point found, sorry.";
std::string const XenLine = "[    0.61] Initialising Xen virtual ethernet driver.";

using LinuxHostFactsTest = LinuxUsageTest;

TEST_F(LinuxHostFactsTest, DmidecodeGivesManufacturerModelAndServiceTag)
{
    struct Case
    {
        char const* what;
        std::vector<std::string> lines;
        std::string manufacturer, model, tag;
        char const* logged;
    };
    // The keys are indented by a tab, and the blank after "R740" must not reach the model. In the
    // last case the manufacturer read before the refusal is kept, while the product name after it
    // is ignored.
    std::vector<Case> const cases = {
        {"all three, an empty serial",
         {"# dmidecode 3.4", "System Information", "\tManufacturer: Dell Inc.", "\tProduct Name: PowerEdge R740 ",
          "\tSerial Number:"},
         "Dell Inc.",
         "PowerEdge R740",
         "",
         "Model: PowerEdge R740"},
        {"a key twice: the last wins",
         {"\tManufacturer: First", "\tManufacturer: Second", "\tSerial Number: 7XQ"},
         "Second",
         "",
         "7XQ",
         "Service Tag: 7XQ"},
        {"permission denied stops the reading",
         {"\tManufacturer: HP", "/dev/mem: Permission denied", "\tProduct Name: later"},
         "HP",
         "",
         "",
         "Permission denied to get BIOS system information."},
    };
    int n = 0;
    for (Case const& c : cases) {
        // Each case has its own numbered folder, so no answer of an earlier case can be found by a
        // later host.
        RecordedHostFolder folder(root.Path() + "/" + std::to_string(n++));
        folder.Host("db1").Command(Dmidecode, c.lines);
        LinuxDiskHost& host = SettledHost(folder.Path());
        host.Back().GetDmiDecode();
        Machine& machine = MachineOf(host);
        EXPECT_EQ(Text(machine._Manufacturer), c.manufacturer) << c.what;
        EXPECT_EQ(Text(machine._Model), c.model) << c.what;
        EXPECT_EQ(Text(machine._ServiceTag), c.tag) << c.what;
        // At least one, not exactly one, as the trace is not cleared between the cases.
        EXPECT_GE(LogCount(c.logged), 1) << c.what;
    }

    RecordedHostFolder missing(root.Path() + "/missing");
    // A command that cannot run at all is another path than one that answers with a complaint: it
    // leaves just an INFO line.
    missing.Host("db1").CannotRun(Dmidecode);
    SettledHost(missing.Path()).Back().GetDmiDecode();
    EXPECT_EQ(LogCount("[INFO ] dmidecode failed."), 1);
}

TEST_F(LinuxHostFactsTest, DmidecodeRunsWithSudoAndItsFirstLineLosesThePrompt)
{
    RecordedHostFolder folder(root.Path());
    folder.Host("db1");
    SudoPasses(folder);
    // Sudo writes its prompt without a line break, so the first line of output stands right behind
    // it. Unless the prompt is cut off, the manufacturer is lost, while the second line would
    // still be read.
    folder.Command(Sudo(Dmidecode), {"[sudo] password for u: \tManufacturer: Lenovo", "\tProduct Name: SR650"});
    LinuxDiskHost& host = SettledHost(root.Path(), "u");
    // Drops the commands that settling the host has run, such as the sudo trial, so that the log
    // holds only what GetDmiDecode does.
    host.ClearAccessLog();
    host.Back().GetDmiDecode();
    EXPECT_EQ(Text(MachineOf(host)._Manufacturer), "Lenovo");
    EXPECT_EQ(Text(MachineOf(host)._Model), "SR650");
    // Exactly one command: the plain form is not tried before the sudo form.
    EXPECT_EQ(host.CommandLog(), std::vector<std::string>{"script: " + Sudo(Dmidecode)});
}

// A host without dmidecode, as its login shell or sudo says it: one Warning for the host, however
// often the discovery asks, and nothing taken for a value.
TEST_F(LinuxHostFactsTest, AHostWithoutDmidecodeGetsOneWarningNamingTheFieldsLeftEmpty)
{
    struct Case
    {
        char const* what;
        std::string user;
        // The answer of both dmidecode commands.
        std::string complaint;
    };
    // The same lack in three wordings: bash and dash differ in the line number and in "command not
    // found", and sudo puts its own name in front.
    std::vector<Case> const cases = {
        {"root under bash", "root", "bash: line 1: dmidecode: command not found"},
        {"root under dash", "root", "sh: 1: dmidecode: not found"},
        {"sudo", "u", "sudo: dmidecode: command not found"},
    };
    std::string const warning = "[WARN ] The tool 'dmidecode' is not available on db1: the manufacturer, model and "
                                "serial number are left empty.";
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a new host, which may warn again; clearing the trace lets the counts below
        // be 1 per host.
        state.Trace().Clear();
        RecordedHostFolder folder(root.Path() + "/" + std::to_string(n++));
        // A device list without entries gives no VMware sign, so CheckIfVirtual goes on to its
        // dmidecode command.
        folder.Host("db1").File("/proc/scsi/scsi", "Attached devices:\n");
        bool const sudo = c.user != "root";
        if (sudo)
            SudoPasses(folder);
        folder.Command(sudo ? Sudo(Dmidecode) : Dmidecode, {c.complaint});
        // The grep filters standard output only, so a complaint on standard error comes through
        // it. That line must not pass for the "No SMBIOS" answer.
        folder.Command(sudo ? Sudo(NoSmbios) : NoSmbios, {c.complaint});
        LinuxDiskHost& host = SettledHost(folder.Path(), c.user);
        // A discovery asks twice; a second discovery of the same host asks again.
        for (int discovery = 0; discovery < 2; ++discovery) {
            host.Back().GetDmiDecode();
            host.Back().CheckIfVirtual();
        }
        Machine& machine = MachineOf(host);
        EXPECT_EQ(Text(machine._Manufacturer), "");
        EXPECT_EQ(Text(machine._Model), "");
        EXPECT_EQ(Text(machine._ServiceTag), "");
        EXPECT_FALSE(machine.IsVirtual());
        EXPECT_EQ(LogCount(warning), 1);
        // Counts every warning of the case, so a second one in other words would fail here too.
        EXPECT_EQ(LogCount("[WARN ]"), 1);
    }
}

// The device list is looked at first and costs no command. Then comes the SMBIOS question, and
// only a host without a table has its kernel logs searched, dmesg before the file.
TEST_F(LinuxHostFactsTest, VirtualMachineRulesInTheirOrder)
{
    struct Case
    {
        char const* what;
        std::vector<std::string> scsi; // empty: no /proc/scsi/scsi
        std::vector<std::string> noSmbios, dmesg, dmesgFile;
        bool isVirtual;
        // The commands that must run, in order. An empty list means that the device list alone
        // decided.
        std::vector<std::string> commands;
    };
    std::string const vmdisk = "  Vendor: VMware   Model: Virtual disk     Rev: 1.0 ";
    // The cases also record answers that must not be used: with an SMBIOS table both logs hold the
    // Xen line, yet the host stays physical. "eth0: link up" shows that the text of an answer
    // counts, not just that there is one, and the line "x" that the driver need not come first.
    std::vector<Case> const cases = {
        {"a VMware disk in any case", {"Attached devices:", "  vendor: vmware   model: virtual DISK  Rev: 1.0"},
         {}, {}, {}, true, {}},
        {"the VMware CD-ROM entry", {"  Vendor: NECVMWar Model: VMware IDE CDR10 Rev: 1.00"}, {}, {}, {}, true, {}},
        {"the virtual disk naming a CD-ROM is no sign", {vmdisk + " CDROM"}, {}, {}, {}, false, {NoSmbios}},
        {"an SMBIOS table: the kernel log is not asked", {"Attached devices:"}, {}, {XenLine}, {XenLine}, false,
         {NoSmbios}},
        {"no SMBIOS and a Xen driver in dmesg", {}, {NoSmbiosLine}, {XenLine}, {}, true, {NoSmbios, Dmesg}},
        {"no SMBIOS and the driver in /var/log/dmesg only", {}, {NoSmbiosLine}, {}, {"x", XenLine}, true,
         {NoSmbios, Dmesg, DmesgFile}},
        {"no SMBIOS and no Xen anywhere", {}, {NoSmbiosLine}, {"eth0: link up"}, {}, false,
         {NoSmbios, Dmesg, DmesgFile}},
    };
    int n = 0;
    for (Case const& c : cases) {
        RecordedHostFolder folder(root.Path() + "/" + std::to_string(n++));
        folder.Host("db1").Command(NoSmbios, c.noSmbios).Command(Dmesg, c.dmesg).Command(DmesgFile, c.dmesgFile);
        // Without entries no file is written, and the check must go on to the commands as it does
        // for a list without a VMware device.
        if (!c.scsi.empty()) {
            std::string text;
            for (std::string const& line : c.scsi)
                text += line + "\n";
            folder.File("/proc/scsi/scsi", text);
        }
        LinuxDiskHost& host = SettledHost(folder.Path());
        host.ClearAccessLog();
        host.Back().CheckIfVirtual();
        EXPECT_EQ(MachineOf(host).IsVirtual(), c.isVirtual) << c.what;
        std::vector<std::string> expected;
        for (std::string const& command : c.commands)
            expected.push_back("script: " + command);
        // Comparing the whole log catches a command too many or in the wrong place as well as one
        // left out.
        EXPECT_EQ(host.CommandLog(), expected) << c.what;
    }
    EXPECT_EQ(LogCount("Marking as virtual due to /proc/scsi/scsi entry:   vendor: vmware   model: virtual DISK"), 1);
    // The three cases recorded with NoSmbiosLine.
    EXPECT_EQ(LogCount("No dmidecode available."), 3);
}

TEST_F(LinuxHostFactsTest, SudoWrappedKernelLogsLoseThePromptBeforeTheXenTest)
{
    // The login user's name holds "xen": the prompt alone must not mark the host.
    RecordedHostFolder folder(root.Path());
    folder.Host("db1");
    // All four answers carry the prompt with the user's name. Once it is cut off, the first kept
    // line is the SMBIOS message and both kernel logs are empty.
    folder.Command("printf '%s\\n' 'pw' | sudo -S echo passed", {"[sudo] password for xenadm: passed"})
        .Command(Sudo(NoSmbios), {"[sudo] password for xenadm: " + NoSmbiosLine})
        .Command(Sudo(Dmesg), {"[sudo] password for xenadm: "})
        .Command(Sudo(DmesgFile), {"[sudo] password for xenadm: "});
    LinuxDiskHost& host = SettledHost(root.Path(), "xenadm");
    host.Back().CheckIfVirtual();
    EXPECT_FALSE(MachineOf(host).IsVirtual());
    // Proves that the check got as far as the kernel logs; otherwise the host could count as
    // physical without the Xen test having run.
    EXPECT_EQ(LogCount("No dmidecode available."), 1);
}

// The directory alone decides whether ASMLIB counts as installed. The version command decides
// about the application entry, so a host can be installed without one.
TEST_F(LinuxHostFactsTest, OracleAsmlibWithAndWithoutItsVersion)
{
    struct Case
    {
        char const* what;
        std::optional<std::vector<std::string>> directory; // nullopt: cannot run
        std::optional<std::vector<std::string>> version;   // nullopt: unrecorded (the shell's message)
        bool installed;
        char const* app;        // "": no application
        char const* appVersion; // null: no version
    };
    // An empty version line still gives an application, only without a version, while a missing
    // oracleasm gives none. The last two cases record a version that must not lead to an entry.
    std::vector<Case> const cases = {
        {"ASMLIB 2.1.11", std::vector<std::string>{"yes"}, std::vector<std::string>{"2.1.11"}, true, "Oracle ASM",
         "2.1.11"},
        {"an empty version line", std::vector<std::string>{"yes"}, std::vector<std::string>{""}, true, "Oracle ASM",
         nullptr},
        {"oracleasm missing", std::vector<std::string>{"yes"}, std::nullopt, true, "", nullptr},
        {"no disk directory", std::vector<std::string>{"no"}, std::vector<std::string>{"2.1.11"}, false, "", nullptr},
        {"the directory test cannot run", std::nullopt, std::vector<std::string>{"2.1.11"}, false, "", nullptr},
    };
    int n = 0;
    for (Case const& c : cases) {
        RecordedHostFolder folder(root.Path() + "/" + std::to_string(n++));
        folder.Host("db1");
        if (c.directory)
            folder.Command(AsmDirectory, *c.directory);
        else
            folder.CannotRun(AsmDirectory);
        // With nothing recorded, the command answers with the shell's complaint, whose words must
        // not be stored as a version.
        if (c.version)
            folder.Command(AsmVersion, *c.version);
        LinuxDiskHost& host = SettledHost(folder.Path());
        EXPECT_EQ(host.Back().IsOracleAsmInstalled(), c.installed) << c.what;
        Machine& machine = MachineOf(host);
        // Tests for the empty string: these cases expect no application, so there is no entry to
        // look into.
        if (*c.app == 0) {
            EXPECT_EQ(machine._InstalledApps.Count(), 0) << c.what;
            continue;
        }
        // Has to stop the test on failure, because the next line takes the first entry.
        ASSERT_EQ(machine._InstalledApps.Count(), 1) << c.what;
        App const& app = *machine._InstalledApps[0];
        EXPECT_EQ(Text(app._Name), c.app);
        // The flag is checked apart from the text, as it tells a missing version from an empty
        // one.
        EXPECT_EQ(app._VersionPresent, c.appVersion != nullptr) << c.what;
        if (c.appVersion != nullptr) {
            EXPECT_EQ(Text(app._Version), c.appVersion);
        }
    }
    // Three cases record 2.1.11, but only the one whose directory exists may report it.
    EXPECT_EQ(LogCount("oracleasm version 2.1.11"), 1);
    // The three cases whose directory test says "yes", with or without a usable version.
    EXPECT_EQ(LogCount("Oracle ASMLIB is installed."), 3);
    EXPECT_EQ(LogCount("[ERROR] Failed to detect /dev/oracleasm/disks directory."), 1);
}

} // namespace
} // namespace Qorva::Test
