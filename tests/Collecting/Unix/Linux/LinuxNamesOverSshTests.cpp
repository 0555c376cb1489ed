// Names a host prints - its processes', its own, its interfaces' - holding a backspace, a carriage
// return or a "|", beside their plain twin: stored byte for byte in their escaped form, the same
// through the local target and through the loopback sshd. The program runs in PID, mount,
// network and UTS namespaces of its own, so the process listing holds only what it starts, the
// host name it sets and the interfaces it makes are its own, and the sshd it starts (with its
// logins) shares them.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Collecting/Unix/Linux/LocalLinux.h"
#include "Support/MachineHost.h"
#include "Support/NetNamespace.h"
#include "Support/PausedChildren.h"
#include "Support/SshConsole.h"
#include "Support/SshServer.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/DataObjects/RunningProcess.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"
#include "TargetFramework/Targets/Unix/UnixHostTesting.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;

// Before main, so before any thread.
std::string const NamespaceFailure = RunInOwnNamespaces();

struct Name
{
    char const* what;
    std::string name;
    std::string stored;
    // Also as an interface, behind an Ethernet prefix ("eth"): the kernel takes no white space,
    // a carriage return included, in an interface's name.
    bool interface;
};

std::vector<Name> const Names = {
    {"backspace", "q\bz", "q\\x08z", true},
    {"carriage return", "q\rz", "q\\x0Dz", false},
    {"bar", "q|z", "q\\x7Cz", true},
    {"the plain twin", "qz", "qz", true},
};

class LinuxNamesOverSshTest : public UnixHostTest
{
protected:
    LinuxNamesOverSshTest() { script.disks = {{"sda", 1000, 400, 600}}; }
    // The targets go before their console.
    ~LinuxNamesOverSshTest() override { collector.reset(); }

    static void SetUpTestSuite()
    {
        if (NamespaceFailure.empty())
            RunShell("ip link set lo up");
    }

    void SetUp() override { ASSERT_EQ(NamespaceFailure, ""); }

    // The logins see this program's processes.
    static SshServer::Options SameProcesses()
    {
        SshServer::Options options;
        options.machineProcesses = true;
        return options;
    }

    // True once the discovery completed without an error.
    bool Discover(UnixTarget& target)
    {
        int const before = collector->Count("OnAutheticationComplete") + collector->Count("OnCommunicationError");
        target.BeginAuthenticate(CanBeNull<Credentials>());
        int const errors = collector->Count("OnCommunicationError");
        return collector->PumpUntil(
                   [&] {
                       return collector->Count("OnAutheticationComplete") + collector->Count("OnCommunicationError") >
                              before;
                   },
                   60s) &&
               collector->Count("OnCommunicationError") == errors;
    }

    LocalLinux& AddLocal()
    {
        auto* target = new LocalLinux(NeverNull<TargetManager>(collector.get()));
        collector->AddTarget(NeverNullTransfer<Target>(target));
        return *target;
    }

    static std::vector<std::string> ProcessNames(Machine& machine)
    {
        std::vector<std::string> names;
        for (RunningProcess* process : machine._RunningProcesses)
            names.push_back(Text(process->_Name));
        return names;
    }

    static std::vector<std::string> InterfaceNames(Machine& machine)
    {
        std::vector<std::string> names;
        for (int i = 0; i < machine._NetworkInterfaces.Count(); ++i)
            names.push_back(Text(machine._NetworkInterfaces[i]->_Name));
        std::sort(names.begin(), names.end());
        return names;
    }

    static DateTime At(int seconds)
    {
        DateTime time(637134336000000000ULL, false);
        time.AddSeconds(seconds);
        return time;
    }

    SshConsole console;
};

TEST_F(LinuxNamesOverSshTest, ProcessNamesKeepEveryByte)
{
    // The largest processes of the namespace: among the top ones by memory on either side.
    PausedChildren children;
    for (Name const& name : Names) {
        char const* text = name.name.c_str();
        children.Start([text] {
            ::prctl(PR_SET_NAME, text, 0, 0, 0);
            PausedChildren::HoldResident(64u << 20);
        });
    }

    auto* localHost = new LocalMachineHost(NeverNull<TargetManager>(collector.get()));
    collector->AddTarget(NeverNullTransfer<Target>(localHost));
    LinuxSysStats local{NeverNull<UnixTarget>(localHost)};
    ASSERT_TRUE(local.GetInstalledApps());

    SshServer server(SameProcesses());
    ShellRedirector& target = console.AddTarget(*collector, server.SshCommandText());
    ASSERT_TRUE(Discover(target)) << server.Log();
    Machine& remoteMachine = *target.GetMachine(0);
    int const before = remoteMachine._RunningProcesses.Count();
    LinuxSysStats remote{NeverNull<UnixTarget>(&target)};
    ASSERT_TRUE(remote.GetInstalledApps());

    std::vector<std::string> const locally = ProcessNames(localHost->TheMachine());
    std::vector<std::string> overSsh = ProcessNames(remoteMachine);
    overSsh.erase(overSsh.begin(), overSsh.begin() + before);
    for (Name const& name : Names) {
        SCOPED_TRACE(name.what);
        EXPECT_EQ(std::count(locally.begin(), locally.end(), name.stored), 1) << ::testing::PrintToString(locally);
        EXPECT_EQ(std::count(overSsh.begin(), overSsh.end(), name.stored), 1) << ::testing::PrintToString(overSsh);
    }
}

TEST_F(LinuxNamesOverSshTest, HostNamesKeepEveryByteAndStayApart)
{
    SshServer server;
    for (Name const& name : Names) {
        SCOPED_TRACE(name.what);
        ASSERT_EQ(::sethostname(name.name.data(), name.name.size()), 0);
        LocalLinux& local = AddLocal();
        ASSERT_TRUE(Discover(local));
        EXPECT_EQ(Text(local.GetMachine(0)->_MachineName), name.stored);
        ShellRedirector& remote = console.AddTarget(*collector, server.SshCommandText());
        ASSERT_TRUE(Discover(remote)) << server.Log();
        EXPECT_EQ(Text(remote.GetMachine(0)->_MachineName), name.stored);
    }
}

TEST_F(LinuxNamesOverSshTest, InterfaceNamesKeepEveryByteAndArePolled)
{
    IfbInterfaces made;
    std::vector<std::string> stored;
    for (Name const& name : Names) {
        if (!name.interface)
            continue;
        made.Add("eth" + name.name);
        stored.push_back("eth" + name.stored);
    }
    std::sort(stored.begin(), stored.end());

    auto* localHost = new LocalMachineHost(NeverNull<TargetManager>(collector.get()));
    collector->AddTarget(NeverNullTransfer<Target>(localHost));
    LinuxSysStats local{NeverNull<UnixTarget>(localHost)};
    local.GetNetworkInterfaces();
    EXPECT_EQ(InterfaceNames(localHost->TheMachine()), stored);
    // Each one's first sample, then its rate (the reads stamped at the polls).
    PollResults first{NeverNull<Target>(localHost)};
    localHost->readClock = [] { return At(0); };
    local.Fetch(NeverNull<PollResults>(&first), 1, At(0));
    PollResults second{NeverNull<Target>(localHost)};
    localHost->readClock = [] { return At(10); };
    local.Fetch(NeverNull<PollResults>(&second), 2, At(10));
    std::vector<std::string> polled;
    for (int i = 0; i < second._interfaceResults.Count(); ++i)
        polled.push_back(Text(second._interfaceResults[i]->_interface->_Name));
    std::sort(polled.begin(), polled.end());
    EXPECT_EQ(polled, stored);

    SshServer server;
    ShellRedirector& target = console.AddTarget(*collector, server.SshCommandText());
    ASSERT_TRUE(Discover(target)) << server.Log();
    LinuxSysStats remote{NeverNull<UnixTarget>(&target)};
    remote.GetNetworkInterfaces();
    EXPECT_EQ(InterfaceNames(*target.GetMachine(0)), stored);
}

} // namespace
} // namespace Qorva::Test
