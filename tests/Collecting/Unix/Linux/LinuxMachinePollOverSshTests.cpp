// The machine sample of a Linux host behind the loopback sshd whose /proc/meminfo hangs for one
// poll: a FIFO nobody writes, bound over the file in the server's own mount namespace, so only
// the logins of that server see it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Collecting/Unix/Linux/LinuxMachinePoll.h"
#include "Support/NoSudo.h"
#include "Support/SshConsole.h"
#include "Support/SshServer.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"
#include "TargetFramework/Targets/Unix/UnixHostTesting.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;

// A file of the server's namespace that hangs its readers: a FIFO without a writer bound over
// it. Release takes the FIFO away and lets every reader caught in it go on (they read nothing).
class HungFile
{
public:
    HungFile(pid_t namespaceMember, std::string path) : _member(std::to_string(namespaceMember)), _path(std::move(path))
    {
        if (::mkfifo(_fifo.c_str(), 0644) != 0)
            throw std::runtime_error("mkfifo " + _fifo);
        RunCommandOrThrow(InNamespace({"mount", "--bind", _fifo, _path}));
        _bound = true;
    }
    ~HungFile() { Release(); }
    HungFile(HungFile const&) = delete;
    HungFile& operator=(HungFile const&) = delete;

    // True once the path is the namespace's own file again.
    bool Release()
    {
        if (!_bound)
            return true;
        // Detached, not unmounted: a reader is still inside the FIFO.
        bool const detached = RunCommand(InNamespace({"umount", "-l", _path})).Succeeded();
        _bound = !detached;
        // A reader waiting to open the FIFO opens with this writer and then reads its end.
        int const writer = ::open(_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        return detached;
    }

private:
    // In the PID namespace too: the namespace's /proc knows only its own processes, and mount
    // reads /proc/self.
    std::vector<std::string> InNamespace(std::vector<std::string> command) const
    {
        command.insert(command.begin(), {"nsenter", "--target", _member, "--mount", "--pid"});
        return command;
    }

    TemporaryDirectory _directory{"hung"};
    std::string const _fifo = _directory.File("fifo");
    std::string _member;
    std::string _path;
    bool _bound = false;
};

struct Polled
{
    bool cpuRead = false;
    bool freeMemoryRead = false;
    bool pageFaultsRead = false;
    uint64_t freeMemoryKB = 0;
};

class LinuxMachinePollOverSshTest : public UnixHostTest
{
protected:
    LinuxMachinePollOverSshTest() { script.disks = {{"sda", 1000, 400, 600}}; }
    // The targets go before their console.
    ~LinuxMachinePollOverSshTest() override { collector.reset(); }

    // One poll two minutes after the last, its reads stamped then.
    Polled Poll(ShellRedirector& target, LinuxHostContext& context)
    {
        readTime.AddSeconds(120);
        target.readClock = [time = readTime] { return time; };
        PollResults results{NeverNull<Target>(&target)};
        results._machineResults.Add(new MachinePollResult(NeverNull<Machine>(target.GetMachine(0).ptr())));
        FetchLinuxMachinePoll(context, results, DateTime());
        MachinePollResult const& result = *results._machineResults[0];
        return Polled{result.WasRead(MachineFigure::Cpu), result.WasRead(MachineFigure::FreeMemory),
                      result.WasRead(MachineFigure::PageFaults), result._freeMemoryKB};
    }

    DateTime readTime{637134336000000000ULL, false};
    SshConsole console;
    NoSudo sudo;
    bool isXenHost = false;
    uint64_t xenTotalMemoryMB = 0;
    int32_t xenCpuCount = 0;
};

TEST_F(LinuxMachinePollOverSshTest, AMeminfoReadThatTimesOutLeavesFreeMemoryUnreadAndTheNextPollReadsIt)
{
    ASSERT_EQ(::geteuid(), 0u) << "the server's own mount namespace needs root";
    SshServer server;
    ShellRedirector& target = console.AddTarget(*collector, server.SshCommandText());
    // Generous: a login whose profile does slow work (a tool's rehash) may take a minute.
    target.BeginAuthenticate(CanBeNull<Credentials>());
    ASSERT_TRUE(collector->PumpUntil(
        [&] { return collector->Count("OnAutheticationComplete") + collector->Count("OnCommunicationError") > 0; },
        180s))
        << server.Log();
    ASSERT_EQ(collector->Count("OnCommunicationError"), 0);
    LinuxHostContext context{target, sudo, isXenHost, xenTotalMemoryMB, xenCpuCount};

    Polled const first = Poll(target, context);
    ASSERT_TRUE(first.freeMemoryRead);
    EXPECT_GT(first.freeMemoryKB, 0u);

    HungFile meminfo(server.Pid(), "/proc/meminfo");
    // The poll waits out the shell's time-out on the file; once the collector has given it up,
    // the file lets go, so the poll's next read finds the shell free again.
    bool released = false;
    std::thread releaser([&] {
        auto const patience = std::chrono::steady_clock::now() + 120s;
        while (LogCount("Failed to open /proc/meminfo") == 0 && std::chrono::steady_clock::now() < patience)
            std::this_thread::sleep_for(20ms);
        released = meminfo.Release();
    });
    Polled const held = Poll(target, context);
    releaser.join();
    ASSERT_TRUE(released);
    EXPECT_EQ(LogCount("Failed to open /proc/meminfo"), 1);
    EXPECT_FALSE(held.freeMemoryRead);
    EXPECT_TRUE(held.cpuRead);
    EXPECT_TRUE(held.pageFaultsRead);

    Polled const next = Poll(target, context);
    EXPECT_TRUE(next.freeMemoryRead);
    EXPECT_GT(next.freeMemoryKB, 0u);
    EXPECT_TRUE(next.cpuRead);
    EXPECT_TRUE(next.pageFaultsRead);
    EXPECT_EQ(LogCount("Failed to open"), 1);
}

} // namespace
} // namespace Qorva::Test
