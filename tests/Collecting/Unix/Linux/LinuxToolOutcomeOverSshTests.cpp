// Tools of a host behind the loopback sshd that are missing, refuse or warn: the login shell's
// PATH is a folder of wrappers. Once the remote shell carries each command's outcome, no
// complaint becomes a value, the package list survives a failing first tool, and the trace
// names each failed tool once, as through this machine's runner. A missing tool is said as
// missing also where the host's /tmp takes none of the shell's words.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/DfCapacity.h"
#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Collecting/Unix/Linux/SysBlockDevice.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Support/SshConsole.h"
#include "Support/SshServer.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/App.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"
#include "TargetFramework/Targets/Unix/UnixDisk.h"
#include "TargetFramework/Targets/Unix/UnixHostTesting.h"
#include "ToolWrappers.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;

// The discovery is the scripted one (it only makes the machine); the steps are the Linux
// back-end's that run as the login user, over the target.
class LinuxToolOutcomeOverSshTest : public UnixHostTest
{
protected:
    LinuxToolOutcomeOverSshTest() { script.disks = {{"sda", 1000, 400, 600}}; }
    // The targets go before their console.
    ~LinuxToolOutcomeOverSshTest() override { collector.reset(); }

    // True once this discovery completed without an error (the collector counts every target's).
    bool Discover(ShellRedirector& target)
    {
        int const done = collector->Count("OnAutheticationComplete");
        int const failed = collector->Count("OnCommunicationError");
        target.BeginAuthenticate(CanBeNull<Credentials>());
        return collector->PumpUntil(
                   [&] {
                       return collector->Count("OnAutheticationComplete") > done ||
                              collector->Count("OnCommunicationError") > failed;
                   },
                   60s) &&
               collector->Count("OnCommunicationError") == failed;
    }

    SshConsole console;
};

// The back-end of the test's login, which is root's: its commands go without sudo.
class RootBackEnd : public LinuxSysStats
{
public:
    explicit RootBackEnd(NeverNull<UnixTarget> const& target) : LinuxSysStats(target) { isRoot = true; }
};

bool Executable(std::string const& path)
{
    return access(path.c_str(), X_OK) == 0;
}

TEST_F(LinuxToolOutcomeOverSshTest, NoComplaintBecomesAValueAndEachFailedToolIsSaidOnce)
{
    struct Case
    {
        std::string name;
        Mode mode;
        // The error file of the login's commands takes no writes, as in a full /tmp.
        bool wordsLost;
    };
    std::vector<Case> cases;
    for (ModeCase const& c : ModeCases)
        cases.push_back({c.name, c.mode, false});
    cases.push_back({"tools removed, their words lost", Mode::Removed, true});
    SshServer server;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory bin("linuxtools-ssh-bin");
        MakeTools(bin, c.mode);
        // The login may be a throw-away user's.
        ::chmod(bin.Path().c_str(), 0755);
        ShellRedirector& target = console.AddTarget(*collector, server.SshCommandText());
        // Closed as the program closes a host, while this test's server still runs: the login
        // removes what it made on the host.
        struct CloseAtEnd
        {
            ShellRedirector& target;
            ~CloseAtEnd() { target.OnClose(); }
        } const closeAtEnd{target};
        ASSERT_TRUE(Discover(target)) << server.Log();
        ASSERT_EQ(HostLines(target, "PATH=" + ShellWord(bin.Path()) + "; export PATH; echo set"),
                  std::vector<std::string>{"set"});
        // /dev/full refuses every write, as a file in a /tmp without a free block does.
        if (c.wordsLost) {
            ASSERT_EQ(HostLines(target, "ostivKeep=$ostivErr; ostivErr=/dev/full; echo set"),
                      std::vector<std::string>{"set"});
        }
        Machine& machine = *target.GetMachine(0).ptr();
        LinuxSysStats back{NeverNull<UnixTarget>(&target)};
        UnixDisk disk(NeverNull<UnixTarget>(&target), String("qd1"), String("/sys/block/qd1/stat"));
        disk.device._blockSize = 512;
        disk.device._blocks = 4000;
        disk.device._blocksUsed = 1000;
        disk.device._blocksFree = 3000;
        state.Trace().Clear();
        for (int round = 0; round < 2; ++round) {
            back.GetDomain();
            back.GetNetworkInterfaces();
            back.GetInstalledApps();
            FillDiskFromDf(target, disk);
        }
        // The multipath listing goes through grep, whose status is the pipeline's.
        RootBackEnd root{NeverNull<UnixTarget>(&target)};
        BTree<String> multipath;
        List<SysBlockDevice> devices;
        root.ParseMultipath(multipath, devices);
        EXPECT_EQ(LogCount("multipath not found."), Executable("/sbin/multipath") ? 0 : 1) << LogText();
        if (c.wordsLost) {
            ASSERT_EQ(HostLines(target, "ostivErr=$ostivKeep; unset ostivKeep; echo set"),
                      std::vector<std::string>{"set"});
        }

        std::vector<std::string> const custom = ToolValuesOf(machine);
        std::vector<std::string> const apps = AppsOf(machine);
        if (c.mode == Mode::WarnsFirst) {
            EXPECT_EQ(Text(machine.GetDomain()), "example.net");
            EXPECT_EQ(std::count(custom.begin(), custom.end(), "IP-Address-0=10.9.8.7"), 2);
            EXPECT_EQ(std::count(custom.begin(), custom.end(), "Oracle-Processes-Count=1"), 2);
            EXPECT_EQ(std::count(custom.begin(), custom.end(), "GPU-Card-MemoryMB-0=256"), 2);
            EXPECT_EQ(apps, (std::vector<std::string>{"qorva-test-app:1.2", "qorva-test-app:1.2"}));
            EXPECT_EQ(disk.device._blocks, 2000u);
            EXPECT_EQ(disk.device._blocksUsed, 1200u);
            EXPECT_EQ(LogCount("] rpm failed on "), 1);
            continue;
        }
        EXPECT_EQ(Text(machine.GetDomain()), "");
        EXPECT_EQ(custom, std::vector<std::string>{});
        EXPECT_EQ(apps, std::vector<std::string>{});
        EXPECT_EQ(disk.device._blocks, 4000u);
        EXPECT_EQ(disk.device._blocksUsed, 1000u);
        std::vector<std::string> said = {"domainname", "ifconfig", "ps", "df"};
        if (c.mode == Mode::Removed)
            EXPECT_EQ(LogCount("The tool 'lspci' is not available on "), 1);
        else
            said.insert(said.end(), {"rpm", "dpkg-query", "lspci"});
        for (std::string const& tool : said) {
            std::vector<std::string> const lines = LogLines("] " + tool + " failed on ");
            ASSERT_EQ(lines.size(), 1u) << tool;
            // A tool the shell did not find is said so, its words or none.
            if (c.wordsLost) {
                EXPECT_NE(lines.front().find(" with status 127: no such command there"), std::string::npos)
                    << lines.front();
            }
        }
    }
}

} // namespace
} // namespace Qorva::Test
