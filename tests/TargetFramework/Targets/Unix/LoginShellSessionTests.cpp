// A whole session under each login shell a host may give its user - bash, dash, ksh93, mksh,
// tcsh, zsh - on each host kind the program reaches over ssh: this machine (Linux), the Solaris
// stub host and the HP-UX stub host, behind the loopback sshd with SHELL naming the login shell.
// The session starts, measures, loses its ssh client and logs in again, measures again and
// closes; after the close nothing of it is left on the host: no process, no /tmp/ostiv.* file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Collecting/Unix/HpUx/HpUx11_3.h"
#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Collecting/Unix/Solaris/Solaris.h"
#include "Collecting/Unix/HpUx/HpUxStubs.h"
#include "Support/CollectorTest.h"
#include "Support/Gate.h"
#include "Support/HostTmp.h"
#include "Support/LoginEnds.h"
#include "Support/SolarisStubs.h"
#include "Support/SshConsole.h"
#include "Support/SshServer.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;

enum class HostKind
{
    Linux,
    Solaris,
    HpUx,
};

struct LoginShellCase
{
    char const* name;
    char const* path;
};

LoginShellCase const LoginShells[] = {
    {"bash", "/bin/bash"}, {"dash", "/bin/dash"}, {"ksh93", "/bin/ksh93"},
    {"mksh", "/bin/mksh"}, {"tcsh", "/bin/tcsh"}, {"zsh", "/bin/zsh"},
};

using Param = std::tuple<HostKind, LoginShellCase>;

std::string HostName(HostKind kind)
{
    return kind == HostKind::Linux ? "Linux" : kind == HostKind::Solaris ? "Solaris" : "HpUx";
}

class LoginShellSessionTest : public CollectorTest, public ::testing::WithParamInterface<Param>
{
protected:
    LoginShellSessionTest()
    {
        RegisterLinuxSysStats();
        RegisterSolaris();
        RegisterHpUx11_3();
        std::string const id = std::to_string(getpid());
        disks = {"c7t" + id + "d0", "c8t" + id + "d0"};
    }
    ~LoginShellSessionTest() override
    {
        collector.reset();
        for (UnixVariantKind kind : {UnixVariantKind::Linux, UnixVariantKind::Solaris, UnixVariantKind::HpUx})
            RegisterUnixVariant(kind, nullptr);
        // What a failed test's host left running: each process with its whole job.
        for (pid_t pid : Marked()) {
            pid_t const group = getpgid(pid);
            if (group > 1 && group != getpgrp())
                kill(-group, SIGKILL);
            kill(pid, SIGKILL);
        }
    }

    HostKind Kind() const { return std::get<0>(GetParam()); }
    LoginShellCase const& Shell() const { return std::get<1>(GetParam()); }

    // The environment entry every process of the host's logins carries.
    std::string Marker() const
    {
        return (Kind() == HostKind::Solaris ? "SOLARIS_STUB_STATE=" : "QORVA_LOGIN_MARK=") + state.Path();
    }

    // The running processes of the host's logins (a zombie counts as ended).
    std::vector<pid_t> Marked() const
    {
        std::vector<pid_t> found;
        for (ProcessEntry const& process : LiveProcesses()) {
            if (process.pid == getpid())
                continue;
            std::istringstream variables(ReadIfPresent("/proc/" + std::to_string(process.pid) + "/environ"));
            std::string variable;
            while (std::getline(variables, variable, '\0'))
                if (variable == Marker()) {
                    std::string const stat = ReadIfPresent("/proc/" + std::to_string(process.pid) + "/stat");
                    size_t const close = stat.rfind(')');
                    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z')
                        found.push_back(process.pid);
                    break;
                }
        }
        return found;
    }

    // The ssh command of a login whose login shell is the case's, with SHELL naming it and the
    // host kind's tools first on PATH. The target passes at most 30 words to ssh: only what the
    // host needs.
    std::string LoginLine(SshServer const& server) const
    {
        std::vector<std::string> command = {"env", "SHELL=" + std::string(Shell().path)};
        switch (Kind()) {
        case HostKind::Linux: command.push_back(Marker()); break;
        case HostKind::Solaris: {
            std::vector<std::string> const environment =
                SolarisStubEnvironment(QORVA_TESTS_ROOT, state.Path(), disks[0], disks[1]);
            // PATH, the stubs' state (the marker) and the disks.
            command.insert(command.end(), environment.begin(), environment.begin() + 3);
            break;
        }
        case HostKind::HpUx:
            command.push_back("PATH=" + hpux.Folder() + ":/usr/bin:/bin");
            command.push_back(Marker());
            break;
        }
        command.insert(command.end(), {Shell().path, "-i"});
        for (std::string& word : command)
            word = ShellWord(word);
        SshClientOptions options;
        options.remoteCommand = hostTmp.Wrap(command);
        return server.SshCommandText(options);
    }

    // The host's reads are stamped by the test's clock from its discovery on, where the
    // baselines of its counters are read.
    void StampReadsByTheTestClock(UnixTarget& host) const
    {
        host.readClock = [time = _time] { return time; };
    }

    // Polls, the clock a poll period on each time, until one measured the machine: the sampling
    // loops of the stub hosts take a moment to write their first figures.
    bool PollUntilMeasured(UnixTarget& host)
    {
        auto const deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            bool measured = false;
            collector->onPollResults = [&](PollResults& results) {
                measured =
                    results._machineResults.Count() > 0 && results._machineResults[0]->WasRead(MachineFigure::Cpu);
            };
            _time.AddSeconds(120);
            host.readClock = [time = _time] { return time; };
            int const before = collector->Count("OnDevicePollResultReceived");
            host.Fetch(++_sequence, _time);
            collector->PumpUntilCount("OnDevicePollResultReceived", before + 1, 60s);
            collector->onPollResults = nullptr;
            if (measured)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::string LogText() const
    {
        std::string text;
        for (std::string const& line : Log())
            text += line + "\n";
        return text;
    }

    TemporaryDirectory state{"login-shell-host"};
    // 120 seconds of HP-UX sampling last 3 seconds.
    HpUxStubs hpux{40};
    std::vector<std::string> disks;
    // The host's /tmp: its files stay in the test's own folder, where the test finds them.
    HostTmp hostTmp{{state.Path(), SolarisStubDirectory(QORVA_TESTS_ROOT), hpux.Folder()}};

private:
    DateTime _time{637134336000000000ULL, false};
    int _sequence = 0;
};

TEST_P(LoginShellSessionTest, StartsMeasuresLogsInAgainAndClosesLeavingNothing)
{
    ASSERT_EQ(access(Shell().path, X_OK), 0) << Shell().path << " is missing: scripts/install-deps --for test "
                                             << "installs the tests' login shells";
    SshServer& server = SshServer::Shared();
    if (Kind() == HostKind::HpUx)
        hpux.RunInPidNamespaceOf(server.Pid());
    SshConsole console;
    ShellRedirector& target = console.AddTarget(*collector, LoginLine(server));
    target.waits.reconnectRefusalSeconds = 0;
    StampReadsByTheTestClock(target);
    ASSERT_TRUE(LogsIn(*collector, target)) << server.Log() << LogText();
    EXPECT_EQ(LogCount("does not answer the program's commands"), 0);
    // The session runs in a POSIX shell that carries each command's outcome.
    EXPECT_TRUE(target.CarriesOutcome());
    ASSERT_TRUE(PollUntilMeasured(target)) << LogText();

    EndLogin(LoginEnd::SshClientKilled, server, 0);
    ASSERT_TRUE(PollUntilMeasured(target)) << LogText();
    EXPECT_EQ(LogCount("Connection re-established"), 1) << LogText();
    EXPECT_TRUE(target.CarriesOutcome());
    EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReady);

    int const children = ShellRedirector::OutstandingProcs();
    target.ShutdownTarget();
    ASSERT_TRUE(collector->PumpUntil([&] { return ShellRedirector::OutstandingProcs() == children - 1; }, 30s))
        << LogText();
    EXPECT_TRUE(Eventually([&] { return Marked().empty() && hostTmp.CollectorFiles().empty(); }, 10s))
        << Marked().size() << " process(es) left; " << ::testing::PrintToString(hostTmp.CollectorFiles()) << LogText();
    EXPECT_EQ(LogCount("Unable to clean up"), 0) << LogText();
}

INSTANTIATE_TEST_SUITE_P(EveryHostKindAndLoginShell, LoginShellSessionTest,
                         ::testing::Combine(::testing::Values(HostKind::Linux, HostKind::Solaris, HostKind::HpUx),
                                            ::testing::ValuesIn(LoginShells)),
                         [](::testing::TestParamInfo<Param> const& info) {
                             return HostName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
} // namespace Qorva::Test
