// Finding ssh along PATH, in-process: the pieces tried in order, only executable files taken.
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Support/CapturingTrace.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva::Test {
namespace {

// Builds three folders that each hold an ssh file, sets PATH to different mixes of them and checks
// both the result and the path from GetSshPath. One app object serves every case, so the lookup
// has to follow PATH as it stands at each call.
TEST(SshPath, TheFirstExecutableSshAlongPathIsTaken)
{
    ScopedStaticState state;
    TemporaryDirectory directory("sshpath");
    std::string const plain = directory.File("plain");
    std::string const runnable = directory.File("runnable");
    std::string const other = directory.File("other");
    for (std::string const& folder : {plain, runnable, other})
        ::mkdir(folder.c_str(), 0700);
    // Mode 0600 has no execute bit, so a file merely named ssh must not count as a match.
    WriteWholeFile(plain + "/ssh", "not a program");
    ::chmod((plain + "/ssh").c_str(), 0600);
    for (std::string const& folder : {runnable, other}) {
        WriteWholeFile(folder + "/ssh", "#!/bin/sh\n");
        ::chmod((folder + "/ssh").c_str(), 0700);
    }
    struct Case
    {
        std::string path;
        bool found;
        std::string ssh;
    };
    // In the second row plain is passed over and other wins over runnable because it comes earlier
    // in PATH.
    std::vector<Case> const cases = {
        {runnable, true, runnable + "/ssh"},
        {plain + ":" + other + ":" + runnable, true, other + "/ssh"},
        {"/nonexistent:" + plain, false, ""},
        // Nothing after a final colon is tried.
        {plain + ":", false, ""},
        {"", false, ""},
    };
    char const* saved = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer getenv returned.
    std::string const keep = saved != nullptr ? saved : "";
    StopsWorkersFirst<qorva> app;
    for (Case const& c : cases) {
        ::setenv("PATH", c.path.c_str(), 1);
        String found;
        EXPECT_EQ(app.GetSshPath(found), c.found) << c.path;
        // On failure only the return value is checked, not the output string.
        if (c.found) {
            EXPECT_EQ(Text(found), c.ssh) << c.path;
        }
    }
    ::unsetenv("PATH");
    // An unset PATH makes getenv return null, unlike the empty string tried above.
    String none;
    EXPECT_FALSE(app.GetSshPath(none));
    ::setenv("PATH", keep.c_str(), 1);
}

} // namespace
} // namespace Qorva::Test
