// The same CPU, memory and domain inventory, and the machine sample, read from this machine
// through a remote shell over the loopback sshd.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "Collecting/Unix/Linux/LinuxCpuInventory.h"
#include "Collecting/Unix/Linux/LinuxMachinePoll.h"
#include "Core/Strings/StaticString.h"
#include "Support/MachineHost.h"
#include "Support/NoSudo.h"
#include "Support/SshConsole.h"
#include "Support/SshServer.h"
#include "Support/TestStrings.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"
#include "TargetFramework/Targets/Unix/UnixHostTesting.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;

// Reads the domain, CPUs and memory of one machine twice, once through a shell opened over SSH and
// once through a local host object, and expects both Machine objects to agree. Authentication has
// to finish first, because the target's machine is then used directly. The SSH context serves once
// more at the end, for a single machine poll.
class LinuxCpuOverSshTest : public UnixHostTest
{
protected:
    LinuxCpuOverSshTest() { script.disks = {{"sda", 1000, 400, 600}}; }

    SshConsole console;
};

TEST_F(LinuxCpuOverSshTest, TheSameInventoryAsLocally)
{
    SshServer& server = SshServer::Shared();
    ShellRedirector* target = &console.AddTarget(*collector, server.SshCommandText());
    target->BeginAuthenticate(CanBeNull<Credentials>());
    // An error ends the wait as well, so a refused login fails at the next check instead of using
    // up the 60 seconds. The server's log is printed when neither callback arrives.
    ASSERT_TRUE(collector->PumpUntil(
        [&] { return collector->Count("OnAutheticationComplete") + collector->Count("OnCommunicationError") > 0; },
        60s))
        << server.Log();
    ASSERT_EQ(collector->Count("OnCommunicationError"), 0);
    Machine& machine = *target->GetMachine(0).ptr();

    NoSudo sudo;
    bool isXenHost = false;
    uint64_t xenTotalMemoryMB = 0;
    int32_t xenCpuCount = 0;
    LinuxHostContext context{*target, sudo, isXenHost, xenTotalMemoryMB, xenCpuCount};
    GetLinuxDomain(context);
    GetLinuxCpuInfo(context);
    GetLinuxMemoryInfo(context);

    // This machine read through its local runners.
    MachineHost local(NeverNull<TargetManager>(collector.get()), "");
    Machine& here = local.AddMachine();
    LinuxHostContext localContext{local, sudo, isXenHost, xenTotalMemoryMB, xenCpuCount};
    GetLinuxDomain(localContext);
    GetLinuxCpuInfo(localContext);
    GetLinuxMemoryInfo(localContext);

    EXPECT_DOUBLE_EQ(machine._PhysicalMemoryKB, here._PhysicalMemoryKB);
    EXPECT_EQ(Text(machine.GetDomain()), Text(here.GetDomain()));
    // Fatal, like the next check, because the lines below index the first CPU of both lists.
    ASSERT_GT(machine._Cpus.Count(), 0);
    ASSERT_EQ(machine._Cpus.Count(), here._Cpus.Count());
    EXPECT_EQ(machine._Cpus[0]->_Cores, here._Cpus[0]->_Cores);
    EXPECT_EQ(Text(machine._Cpus[0]->_Description), Text(here._Cpus[0]->_Description));
    // The clock is compared within 0.5 GHz, so two readings of a changing frequency still pass;
    // core count and description must match exactly.
    EXPECT_NEAR(machine._Cpus[0]->_ClockGHz, here._Cpus[0]->_ClockGHz, 0.5);
    EXPECT_FALSE(machine._HostsVMs);

    PollResults results{NeverNull<Target>(target)};
    // The machine's entry is added before the fetch, and the checks below read the values from
    // that entry.
    results._machineResults.Add(new MachinePollResult(NeverNull<Machine>(&machine)));
    FetchLinuxMachinePoll(context, results, DateTime());
    EXPECT_EQ(results._machineResults[0]->_maxCpu, 100.0);
    EXPECT_GT(results._machineResults[0]->_freeMemoryKB, 0u);
    EXPECT_EQ(LogCount("Failed to open"), 0);
}

} // namespace
} // namespace Qorva::Test
