// The stand-ins of the Solaris tools (tests/Collecting/Unix/Solaris/stubs, see its README): the
// environment that puts them first on PATH of a real bash, for the Solaris shell tests and for
// the program tests that need a host with disks whatever this machine offers.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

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

} // namespace Qorva::Test
