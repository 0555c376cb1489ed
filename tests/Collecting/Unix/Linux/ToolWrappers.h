// Wrappers of a Linux host's tools for the tool-outcome tables: each tool missing, refusing with
// the words real hosts use, printing its usage, refusing in German, or working after a warning.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/Machine.h"

namespace Qorva::Test {

// What the back-end's scripts need besides the tools under test.
// rm too: the login's exit removes its commands' outcome file with it.
inline constexpr char const* PlainTools[] = {"cat", "grep", "awk",  "cut",   "wc", "ls", "tr",
                                             "head", "sed", "sort", "which", "sh", "rm"};

// The tools under test, and what each says when it refuses without root (as captured on hosts).
inline std::map<std::string, std::string> const Refusals = {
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
inline std::map<std::string, std::string> const Outputs = {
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
inline std::string Wrapper(std::string const& tool, Mode mode)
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

// The modes, each a case of the tool-outcome tables.
struct ModeCase
{
    char const* name;
    Mode mode;
};
inline constexpr ModeCase ModeCases[] = {
    {"tools removed", Mode::Removed},
    {"refusing without root", Mode::Refusing},
    {"usage text", Mode::Usage},
    {"localized text", Mode::Localized},
    {"working, warning first", Mode::WarnsFirst},
};

// The custom values of the machine that the tools under test make, as "name=value".
inline std::vector<std::string> ToolValuesOf(Machine& machine)
{
    std::vector<std::string> values;
    for (CustomKeyValue* value : machine._CustomValues) {
        std::string const name = Text(value->GetName());
        for (char const* prefix : {"IP-Address-", "GPU-", "Oracle-Processes-Count"})
            if (name.rfind(prefix, 0) == 0)
                values.push_back(name + "=" + Text(value->GetValue()));
    }
    return values;
}

// The machine's installed applications, as "name:version".
inline std::vector<std::string> AppsOf(Machine& machine)
{
    std::vector<std::string> apps;
    for (App* app : machine._InstalledApps)
        apps.push_back(Text(app->_Name) + ":" + Text(app->_Version));
    return apps;
}

// Links each tool found along this process's PATH into the folder.
template <typename Tools>
void LinkTools(TemporaryDirectory const& bin, Tools const& tools)
{
    std::string const searched = std::getenv("PATH");
    for (char const* tool : tools) {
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
}

// The folder PATH names from now on: the plain tools, and the wrappers of the mode.
inline void MakeTools(TemporaryDirectory const& bin, Mode mode)
{
    LinkTools(bin, PlainTools);
    for (auto const& [tool, said] : Refusals) {
        std::string const body = Wrapper(tool, mode);
        if (!body.empty())
            WriteWholeFile(bin.File(tool), "#!/bin/sh\n" + body + "\n", 0755);
    }
}

} // namespace Qorva::Test
