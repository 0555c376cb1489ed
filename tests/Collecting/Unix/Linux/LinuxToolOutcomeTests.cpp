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
#include "Support/ScopedEnvironment.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/App.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/UnixDisk.h"
#include "LinuxUsageTesting.h"

namespace Qorva::Test {
namespace {

// What the back-end's scripts need besides the tools under test.
constexpr char const* PlainTools[] = {"cat", "grep", "awk", "cut", "wc", "ls", "tr", "head", "sed", "sort", "which", "sh"};

// The tools under test, and what each says when it refuses without root (as captured on hosts).
std::map<std::string, std::string> const Refusals = {
    {"domainname", "domainname: Permission denied"},
    {"ifconfig", "SIOCGIFCONF: Permission denied"},
    {"lspci", "pcilib: Cannot open /proc/bus/pci"},
    {"virsh", "Authorization not available. Check if polkit service is running."},
    {"rpm", "error: cannot open Packages index using db5 - Permission denied (13)"},
    {"dpkg-query", "dpkg-query: error: cannot access archive '/var/lib/dpkg/status': Permission denied"},
    {"ps", "Error, do this: mount -t proc proc /proc"},
    {"dmidecode", "/dev/mem: Permission denied"},
    {"ethtool", "Cannot get device settings: Operation not permitted"},
    {"df", "df: cannot read table of mounted file systems: Permission denied"},
};

// What each says when it works: the output that follows its warning.
std::map<std::string, std::string> const Outputs = {
    {"domainname", "example.net"},
    {"ifconfig", "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n"
                 "        inet 10.9.8.7  netmask 255.0.0.0  broadcast 10.255.255.255\n"
                 "lo: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536\n        inet 127.0.0.1  netmask 255.0.0.0"},
    {"lspci", "if [ \"$1\" = -v ]; then printf '\\tMemory at a0000000 (64-bit, prefetchable) [size=256M]\\n'; "
              "else echo '00:02.0 VGA compatible controller: Intel Corporation UHD Graphics 630'; fi"},
    {"virsh", ""},
    {"dpkg-query", "qorva-test-app:1.2"},
    {"ps", "UID PID PPID C STIME TTY TIME CMD\noracle 2201 1 0 09:14 ? 00:00:01 ora_pmon_ORCL"},
    {"dmidecode", "System Information\n\tManufacturer: Acme\n\tProduct Name: Box 9\n\tSerial Number: SN123"},
    {"ethtool", "Settings for eth0:\n\tSpeed: 1000Mb/s"},
    {"df", "Filesystem Type 1024-blocks Used Available Capacity Mounted on\n"
           "/dev/qd1p1 ext4 1000 600 400 60% /data"},
};

enum class Mode
{
    Removed,
    Refusing,
    Usage,
    Localized,
    WarnsFirst,
};

// The wrapper of one tool in the mode; empty: no wrapper (the tool is missing).
std::string Wrapper(std::string const& tool, Mode mode)
{
    // A pipeline hides its first stage's status: those tools say their usage where it is seen.
    bool const piped = tool == "lspci" || tool == "ethtool";
    switch (mode) {
    case Mode::Removed:
        return "";
    case Mode::Refusing:
        return "echo '" + Refusals.at(tool) + "' >&2; exit 1";
    case Mode::Usage:
        return "echo 'Usage: " + tool + " [-h] [--version] [options]' " + (piped ? ">&2" : "") + "; exit 2";
    case Mode::Localized:
        return "echo '" + tool + ": Keine Berechtigung' >&2; exit 1";
    case Mode::WarnsFirst:
        if (tool == "rpm")
            return "echo '" + Refusals.at(tool) + "' >&2; exit 1";
        std::string const output = Outputs.at(tool);
        std::string const body = tool == "lspci" ? output : "printf '%s\\n' '" + output + "'";
        return "echo 'Warning: cannot open /proc/net/dev (Permission denied). Limited output.' >&2; " + body;
    }
    return "";
}

// Custom values a failed tool would have made.
bool HoldsToolValue(std::string const& name)
{
    for (char const* prefix : {"IP-Address-", "GPU-", "Oracle-Processes-Count"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

class LinuxToolOutcomeTest : public LinuxUsageTest
{
protected:
    // The folder PATH names from now on: the plain tools, and the wrappers of the mode.
    static void MakeTools(TemporaryDirectory const& bin, Mode mode)
    {
        std::string const searched = std::getenv("PATH");
        for (char const* tool : PlainTools) {
            std::filesystem::path found;
            for (size_t start = 0; found.empty() && start <= searched.size();) {
                size_t const end = std::min(searched.find(':', start), searched.size());
                std::filesystem::path const candidate = std::filesystem::path(searched.substr(start, end - start)) / tool;
                if (access(candidate.c_str(), X_OK) == 0)
                    found = candidate;
                start = end + 1;
            }
            ASSERT_FALSE(found.empty()) << tool;
            std::filesystem::create_symlink(found, bin.File(tool));
        }
        for (auto const& [tool, said] : Refusals) {
            std::string const body = Wrapper(tool, mode);
            if (!body.empty())
                WriteWholeFile(bin.File(tool), "#!/bin/sh\n" + body + "\n", 0755);
        }
    }
};

TEST_F(LinuxToolOutcomeTest, NoComplaintBecomesAValueAndEachFailedToolIsSaidOnce)
{
    struct Case
    {
        char const* name;
        Mode mode;
    } const cases[] = {
        {"tools removed", Mode::Removed},
        {"refusing without root", Mode::Refusing},
        {"usage text", Mode::Usage},
        {"localized text", Mode::Localized},
        {"working, warning first", Mode::WarnsFirst},
    };
    for (Case const& c : cases) {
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

        std::vector<std::string> custom;
        for (CustomKeyValue* value : machine._CustomValues)
            if (HoldsToolValue(Text(value->GetName())))
                custom.push_back(Text(value->GetName()) + "=" + Text(value->GetValue()));
        std::vector<std::string> apps;
        for (App* app : machine._InstalledApps)
            apps.push_back(Text(app->_Name) + ":" + Text(app->_Version));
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

        std::vector<std::string> said = {"domainname", "ifconfig", "rpm", "dpkg-query", "ps", "df"};
        if (c.mode == Mode::Removed) {
            // These two have a warning of their own; a missing virsh is not installed.
            EXPECT_EQ(LogCount("The tool 'lspci' is not available on "), 1);
            EXPECT_EQ(LogCount("The tool 'dmidecode' is not available on "), 1);
        } else {
            said.insert(said.end(), {"lspci", "dmidecode", "virsh"});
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

} // namespace
} // namespace Qorva::Test
