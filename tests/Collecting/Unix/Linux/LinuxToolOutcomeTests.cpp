// Tools of a Linux host that are missing, refuse or warn, over this machine's runner whose PATH is
// a folder of wrappers: no complaint becomes a value of the machine, a package list survives a
// failing first tool, and the trace names each failed tool once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "Collecting/Unix/Linux/DfCapacity.h"
#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/App.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/UnixDisk.h"
#include "LinuxUsageTesting.h"
#include "ToolWrappers.h"

namespace Qorva::Test {
namespace {

class LinuxToolOutcomeTest : public LinuxUsageTest
{
};

TEST_F(LinuxToolOutcomeTest, NoComplaintBecomesAValueAndEachFailedToolIsSaidOnce)
{
    for (ModeCase const& c : ModeCases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory bin("linuxtools-bin");
        MakeTools(bin, c.mode);
        ScopedEnvironment const path("PATH", bin.Path().c_str());
        LinuxDiskHost& host = SettledHost("");
        state.Trace().Clear();
        LinuxSysStats& back = host.Back();
        Machine& machine = MachineOf(host);
        UnixDisk disk(NeverNull<UnixTarget>(&host), String("qd1"), String("/sys/block/qd1/stat"));
        disk.device._blockSize = 512;
        disk.device._blocks = 4000;
        disk.device._blocksUsed = 1000;
        disk.device._blocksFree = 3000;
        // Twice: a tool failing at every step is said once.
        for (int round = 0; round < 2; ++round) {
            back.GetDomain();
            back.GetNetworkInterfaces();
            back.GetDmiDecode();
            back.GetCpuInfo();
            back.GetInstalledApps();
            FillDiskFromDf(host, disk);
        }

        std::vector<std::string> const custom = ToolValuesOf(machine);
        std::vector<std::string> const apps = AppsOf(machine);
        std::vector<uint64_t> speeds;
        for (int i = 0; i < machine._NetworkInterfaces.Count(); ++i)
            speeds.push_back(machine._NetworkInterfaces[i]->_Speed);

        if (c.mode == Mode::WarnsFirst) {
            // The warning changes nothing; the package list comes from the second tool.
            EXPECT_EQ(Text(machine.GetDomain()), "example.net");
            EXPECT_EQ(Text(machine._Manufacturer), "Acme");
            EXPECT_EQ(Text(machine._ServiceTag), "SN123");
            EXPECT_EQ(std::count(custom.begin(), custom.end(), "IP-Address-0=10.9.8.7"), 2);
            EXPECT_EQ(std::count(custom.begin(), custom.end(), "Oracle-Processes-Count=1"), 2);
            EXPECT_EQ(std::count(custom.begin(), custom.end(), "GPU-Card-MemoryMB-0=256"), 2);
            for (std::string const& value : custom)
                EXPECT_EQ(value.find("Warning"), std::string::npos) << value;
            EXPECT_EQ(apps, (std::vector<std::string>{"qorva-test-app:1.2", "qorva-test-app:1.2"}));
            for (uint64_t speed : speeds)
                EXPECT_EQ(speed, 1000000000u);
            EXPECT_EQ(disk.device._blocks, 2000u);
            EXPECT_EQ(disk.device._blocksUsed, 1200u);
            EXPECT_EQ(LogCount("rpm failed on "), 1);
            EXPECT_EQ(LogCount(" failed on "), 1) << "only rpm failed";
            continue;
        }
        EXPECT_EQ(Text(machine.GetDomain()), "");
        EXPECT_EQ(Text(machine._Manufacturer), "");
        EXPECT_EQ(Text(machine._Model), "");
        EXPECT_EQ(Text(machine._ServiceTag), "");
        EXPECT_EQ(custom, std::vector<std::string>{});
        EXPECT_EQ(apps, std::vector<std::string>{});
        EXPECT_FALSE(machine._HostsVMs);
        EXPECT_EQ(machine._GuestVms.Count(), 0);
        for (uint64_t speed : speeds)
            EXPECT_EQ(speed, 0u);
        // A failed df is no disk without file systems: its figures stay.
        EXPECT_EQ(disk.device._blocks, 4000u);
        EXPECT_EQ(disk.device._blocksUsed, 1000u);

        std::vector<std::string> said = {"domainname", "ifconfig", "ps", "df"};
        if (c.mode == Mode::Removed) {
            // A host has one package tool: a missing one is no failure of the host's.
            EXPECT_EQ(LogCount("[INFO ] rpm is not installed on "), 2);
            EXPECT_EQ(LogCount("[INFO ] dpkg-query is not installed on "), 2);
            // These two have a warning of their own; a missing virsh is not installed.
            EXPECT_EQ(LogCount("The tool 'lspci' is not available on "), 1);
            EXPECT_EQ(LogCount("The tool 'dmidecode' is not available on "), 1);
        } else {
            said.insert(said.end(), {"rpm", "dpkg-query", "lspci", "dmidecode", "virsh"});
            if (!speeds.empty())
                said.push_back("ethtool");
        }
        for (std::string const& tool : said) {
            std::vector<std::string> const lines = LogLines("] " + tool + " failed on ");
            ASSERT_EQ(lines.size(), 1u) << tool;
            if (c.mode == Mode::Refusing) {
                std::string const words = Refusals.at(tool);
                EXPECT_NE(lines.front().find(words.substr(0, words.find('\''))), std::string::npos) << lines.front();
            }
        }
    }
}

// A host whose /tmp takes the error file but none of its text: each tool that fails there is said
// once with its words lost, never as one that said nothing, and the cause, /tmp with the shell's
// words, is said once for the host.
TEST_F(LinuxToolOutcomeTest, FailuresWhoseWordsTheHostsTmpLostNameTmpOnce)
{
    LinuxDiskHost& host = SettledHost("");
    state.Trace().Clear();
    CommandOutcome lost;
    lost.known = true;
    lost.status = 1;
    lost.errorLost = true;
    lost.errorLostWhy = "bash: printf: write error: No space left on device";
    char const* const tools[] = {"lspci", "dmidecode", "dmsetup", "multipath"};
    for (int round = 0; round < 2; ++round)
        for (char const* tool : tools)
            EXPECT_TRUE(host.toolFailures.Note(host.GetDisplayName(), tool, lost)) << tool;
    EXPECT_EQ(LogCount("is lost: its file under /tmp takes no writes, saying 'bash: printf: write error: No space left "
                       "on device'"),
              1)
        << LogText();
    for (char const* tool : tools)
        EXPECT_EQ(LogCount(std::string("] ") + tool + " failed on " + Text(host.GetDisplayName()) +
                           " with status 1; its standard error was lost"),
                  1)
            << tool;
    EXPECT_EQ(LogCount("without a word on its standard error"), 0);
}

} // namespace
} // namespace Qorva::Test
