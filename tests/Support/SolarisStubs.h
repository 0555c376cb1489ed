// The stand-ins of the Solaris tools (tests/Collecting/Unix/Solaris/stubs, see its README): the
// environment that puts them first on PATH of a real bash, for the Solaris shell tests and for
// the program tests that need a host with disks whatever this machine offers.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Support/ProcessTable.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {

// Under QORVA_TEST_SOURCE, else under `testsRoot` (the tests folder the program was built from).
inline std::string SolarisStubDirectory(std::string const& testsRoot)
{
    char const* source = std::getenv("QORVA_TEST_SOURCE");
    return std::string(source != nullptr && *source != '\0' ? source : testsRoot) + "/Collecting/Unix/Solaris/stubs";
}

// PATH led by the stubs, their state folder and the two disks they list, no shell history.
inline std::vector<std::string> SolarisStubEnvironment(std::string const& testsRoot, std::string const& stubState,
                                                       std::string const& firstDisk, std::string const& secondDisk)
{
    char const* path = std::getenv("PATH");
    return {"PATH=" + SolarisStubDirectory(testsRoot) + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
            "SOLARIS_STUB_STATE=" + stubState, "SOLARIS_STUB_DISKS=" + firstDisk + "," + secondDisk,
            "HISTFILE=/dev/null"};
}

// How often a wait looks at MarkedProcesses: each look reads every process's environment, and
// looking more often would slow, on a loaded machine, the very clean-up the wait is for.
inline constexpr std::chrono::milliseconds MarkedProcessesScanPeriod{20};

// The running processes whose environment carries the marker (the stubs' state directory): the
// host's shell, its loops and their stubs; but the given shell itself.
inline std::vector<pid_t> MarkedProcesses(std::string const& marker, pid_t shell = -1)
{
    std::vector<pid_t> found;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc)
        return found;
    std::string const wanted = "SOLARIS_STUB_STATE=" + marker;
    while (dirent* entry = readdir(proc.get())) {
        pid_t const pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || pid == getpid() || pid == shell)
            continue;
        std::istringstream variables(ReadIfPresent("/proc/" + std::string(entry->d_name) + "/environ"));
        std::string variable;
        while (std::getline(variables, variable, '\0'))
            if (variable == wanted) {
                // A zombie keeps its environment until reaped; only running ones count.
                if (!HasEnded(ProcessStat(pid)))
                    found.push_back(pid);
                break;
            }
    }
    return found;
}

} // namespace Qorva::Test
