// A whole session under each login shell a host may give its user - bash, dash, ksh93, mksh,
// tcsh, zsh - on each host kind the program reaches over ssh: this machine (Linux), the Solaris
// stub host and the HP-UX stub host, behind the loopback sshd with SHELL naming the login shell.
// The session starts, measures, loses its ssh client and logs in again, measures again and
// closes; after the close nothing of it is left on the host: no process, no /tmp/ostiv.* file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>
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
#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/StaticString.h"
#include "Collecting/Unix/HpUx/HpUxStubs.h"
#include "Support/BusyCores.h"
#include "Support/CollectorTest.h"
#include "Support/Gate.h"
#include "Support/HostTmp.h"
#include "Support/LoginEnds.h"
#include "Support/ProcessTable.h"
#include "Support/PtyProcess.h"
#include "Support/RecordedTerminal.h"
#include "Support/SolarisStubs.h"
#include "Support/SshConsole.h"
#include "Support/SshServer.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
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

// A host of a kind behind the loopback sshd, its logins' processes and its /tmp.
class ShellHostFixture : public CollectorTest
{
protected:
    explicit ShellHostFixture(HostKind kind) : _kind(kind)
    {
        RegisterLinuxSysStats();
        RegisterSolaris();
        RegisterHpUx11_3();
        std::string const id = std::to_string(getpid());
        disks = {"c7t" + id + "d0", "c8t" + id + "d0"};
    }
    ~ShellHostFixture() override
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

    HostKind Kind() const { return _kind; }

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

    // The ssh command of a login whose login shell is `shell`, with SHELL as `shellVariable` names
    // it, the host kind's tools first on PATH and the `more` variables. The target passes at most
    // 30 words to ssh: only what the host needs.
    // `before`: words that run first in the host's mount namespace and then run the rest ("$@").
    std::string LoginLine(SshServer const& server, std::string const& shell, std::string const& shellVariable,
                          std::vector<std::string> const& more = {}, std::vector<std::string> const& before = {},
                          bool knownHostsKept = true) const
    {
        std::vector<std::string> command = before;
        command.insert(command.end(), {"env", "SHELL=" + shellVariable});
        command.insert(command.end(), more.begin(), more.end());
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
        command.insert(command.end(), {shell, "-i"});
        for (std::string& word : command)
            word = ShellWord(word);
        SshClientOptions options;
        options.remoteCommand = hostTmp.Wrap(command);
        options.knownHostsKept = knownHostsKept;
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

    TemporaryDirectory state{"login-shell-host"};
    // 120 seconds of HP-UX sampling last 3 seconds.
    HpUxStubs hpux{40};
    std::vector<std::string> disks;
    // The host's /tmp: its files stay in the test's own folder, where the test finds them.
    HostTmp hostTmp{{state.Path(), SolarisStubDirectory(QORVA_TESTS_ROOT), hpux.Folder()}};

    // The session up to a measured poll, then its close, which leaves nothing on the host.
    void LogInMeasureAndClose(ShellRedirector& target, SshServer& server)
    {
        StampReadsByTheTestClock(target);
        ASSERT_TRUE(LogsIn(*collector, target)) << server.Log() << LogText();
        EXPECT_EQ(LogCount("does not answer the program's commands"), 0);
        EXPECT_TRUE(target.CarriesOutcome());
        ASSERT_TRUE(PollUntilMeasured(target)) << LogText();
        CloseLeavingNothing(target);
    }

    void CloseLeavingNothing(ShellRedirector& target)
    {
        int const children = ShellRedirector::OutstandingProcs();
        target.ShutdownTarget();
        ASSERT_TRUE(collector->PumpUntil([&] { return ShellRedirector::OutstandingProcs() == children - 1; }, 30s))
            << LogText();
        EXPECT_TRUE(Eventually([&] { return Marked().empty() && hostTmp.CollectorFiles().empty(); }, 60s))
            << Marked().size() << " process(es) left; " << ::testing::PrintToString(hostTmp.CollectorFiles())
            << "\n" << DescribeProcesses(Marked()) << LogText();
        EXPECT_EQ(LogCount("Unable to clean up"), 0) << LogText();
    }

private:
    HostKind _kind;
    DateTime _time{637134336000000000ULL, false};
    int _sequence = 0;
};

class LoginShellSessionTest : public ShellHostFixture, public ::testing::WithParamInterface<Param>
{
protected:
    LoginShellSessionTest() : ShellHostFixture(std::get<0>(GetParam())) {}

    LoginShellCase const& Shell() const { return std::get<1>(GetParam()); }
};

TEST_P(LoginShellSessionTest, StartsMeasuresLogsInAgainAndClosesLeavingNothing)
{
    ASSERT_EQ(access(Shell().path, X_OK), 0) << Shell().path << " is missing: scripts/install-deps --for test "
                                             << "installs the tests' login shells";
    SshServer& server = SshServer::Shared();
    if (Kind() == HostKind::HpUx)
        hpux.RunInPidNamespaceOf(server.Pid());
    SshConsole console;
    ShellRedirector& target = console.AddTarget(*collector, LoginLine(server, Shell().path, Shell().path));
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

    CloseLeavingNothing(target);
}

INSTANTIATE_TEST_SUITE_P(EveryHostKindAndLoginShell, LoginShellSessionTest,
                         ::testing::Combine(::testing::Values(HostKind::Linux, HostKind::Solaris, HostKind::HpUx),
                                            ::testing::ValuesIn(LoginShells)),
                         [](::testing::TestParamInfo<Param> const& info) {
                             return HostName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// The error files of a host's logins: the next login removes that of a login whose shell was
// killed outright (no trap of its own ran), never that of a login still living; a login whose
// /tmp cannot take its file says so once, with the host's words, and still measures.
class LoginErrorFileTest : public LoginShellSessionTest
{
protected:
    // The file the target's shell sends each command's standard error to, as its name in /tmp.
    static std::string ErrorFileOf(UnixTarget& target)
    {
        std::unique_ptr<ShellCommandBase> command(target.AllocShellCommandBase().Release());
        String line;
        if (command->Script(StaticString("echo \"$ostivErr\""), 0, readresponse_default) != 0 ||
            !command->GetNextLine(line) || line.IsNull())
            return {};
        std::string const path = line.GetPtr();
        return path.rfind("/tmp/", 0) == 0 ? path.substr(5) : path;
    }

    bool Left(std::string const& name) const
    {
        std::vector<std::string> const files = hostTmp.CollectorFiles();
        return std::find(files.begin(), files.end(), name) != files.end();
    }
};

TEST_P(LoginErrorFileTest, AKilledLoginsFileGoesAtTheNextLoginALivingOnesStays)
{
    SshServer& server = SshServer::Shared();
    if (Kind() == HostKind::HpUx)
        hpux.RunInPidNamespaceOf(server.Pid());
    // A living login of the program's on the same host, its shell prepared as a session's is.
    SshClientOptions living;
    living.remoteCommand = hostTmp.Wrap({"bash", "--norc", "-i"});
    PtyProcess other(server.SshCommandLine(living));
    other.Write("echo READY-$((6*7))\n");
    other.ReadUntil("READY-42", 60s);
    RecordingOwner owner;
    RemoteShell otherShell(other.MasterFd(), other.MasterFd(), NeverNull<IRemoteShellOwner>(&owner));
    ASSERT_EQ(otherShell.SendCommand(String((RemoteShell::OutcomeSetupCommand() + "; echo \"$ostivErr\"").c_str())), 0);
    ASSERT_EQ(otherShell.ReadResponse(60, readresponse_default), 0);
    String otherPath;
    ASSERT_TRUE(otherShell.GetNextLine(otherPath));
    std::string const otherFile = std::string(otherPath.GetPtr()).substr(5);
    ASSERT_TRUE(Left(otherFile)) << otherFile;

    SshConsole console;
    ShellRedirector& target = console.AddTarget(*collector, LoginLine(server, Shell().path, Shell().path));
    target.waits.reconnectRefusalSeconds = 0;
    StampReadsByTheTestClock(target);
    ASSERT_TRUE(LogsIn(*collector, target)) << server.Log() << LogText();
    ASSERT_TRUE(PollUntilMeasured(target)) << LogText();
    std::string const killedFile = ErrorFileOf(target);
    ASSERT_TRUE(Left(killedFile)) << killedFile << " " << ::testing::PrintToString(hostTmp.CollectorFiles());

    pid_t const loginShell = LoginShellPid(target, server);
    ASSERT_GT(loginShell, 0);
    EndLogin(LoginEnd::LoginShellKilled, server, loginShell);
    ASSERT_TRUE(PollUntilMeasured(target)) << LogText();
    EXPECT_EQ(LogCount("Connection re-established"), 1) << LogText();
    std::string const newFile = ErrorFileOf(target);
    EXPECT_NE(newFile, killedFile);
    EXPECT_TRUE(Left(newFile)) << newFile;
    EXPECT_FALSE(Left(killedFile)) << killedFile;
    EXPECT_TRUE(Left(otherFile)) << otherFile;
    EXPECT_TRUE(owner.codes.empty());

    int const children = ShellRedirector::OutstandingProcs();
    target.ShutdownTarget();
    ASSERT_TRUE(collector->PumpUntil([&] { return ShellRedirector::OutstandingProcs() == children - 1; }, 30s))
        << LogText();
}

// No free inode in the host's /tmp: the trace says once, at the first login and not again at
// the next, that the file cannot be made there, in the host's words; the host is measured.
// (The stub hosts' loops need room in /tmp to measure; their set-up is the same.)
class LoginErrorFileRefusedTest : public LoginErrorFileTest
{
};

TEST_P(LoginErrorFileRefusedTest, AFileThatCannotBeMadeIsSaidOnceWithTheHostsWords)
{
    SshServer& server = SshServer::Shared();
    // Run in the host's mount namespace before its login shell: a /tmp of one inode, its own.
    std::string const fullTmp = state.Path() + "/full-tmp";
    WriteWholeFile(fullTmp,
                   "#!/bin/sh\n/bin/mount -t tmpfs -o size=64k,nr_inodes=1,mode=1777 ostiv-test-full /tmp && "
                   "exec \"$@\"\n",
                   0755);
    SshConsole console;
    ShellRedirector& target = console.AddTarget(*collector, LoginLine(server, Shell().path, Shell().path, {}, {fullTmp}));
    target.waits.reconnectRefusalSeconds = 0;
    StampReadsByTheTestClock(target);
    ASSERT_TRUE(LogsIn(*collector, target)) << server.Log() << LogText();
    EXPECT_TRUE(target.CarriesOutcome());
    ASSERT_TRUE(PollUntilMeasured(target)) << LogText();
    EndLogin(LoginEnd::SshClientKilled, server, 0);
    ASSERT_TRUE(PollUntilMeasured(target)) << LogText();
    EXPECT_EQ(LogCount("Connection re-established"), 1) << LogText();
    std::vector<std::string> const said = LogLines("could not be made in /tmp on ");
    ASSERT_EQ(said.size(), 1u) << LogText();
    EXPECT_NE(said[0].find("No space left on device"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("/tmp/ostiv.err."), std::string::npos) << said[0];

    int const children = ShellRedirector::OutstandingProcs();
    target.ShutdownTarget();
    ASSERT_TRUE(collector->PumpUntil([&] { return ShellRedirector::OutstandingProcs() == children - 1; }, 30s))
        << LogText();
}

INSTANTIATE_TEST_SUITE_P(HostKindsAndASwitchedShell, LoginErrorFileTest,
                         ::testing::Values(Param{HostKind::Linux, LoginShells[0]}, Param{HostKind::Linux, LoginShells[4]},
                                           Param{HostKind::Solaris, LoginShells[0]},
                                           Param{HostKind::HpUx, LoginShells[4]}),
                         [](::testing::TestParamInfo<Param> const& info) {
                             return HostName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(LinuxAndASwitchedShell, LoginErrorFileRefusedTest,
                         ::testing::Values(Param{HostKind::Linux, LoginShells[0]}, Param{HostKind::Linux, LoginShells[4]}),
                         [](::testing::TestParamInfo<Param> const& info) {
                             return HostName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// Start files that end the login shell before the program's shell could start - ksh93's ENV
// with errexit ends it at its first prompt, bash's errexit with a failing prompt command before
// it, a DEBUG trap that exits at the first line it is typed - attended or not: the login is
// given up with the shell's status and what it printed (nothing of its own), no cause guessed
// from the status, and nothing of it stays on the host.
class StartFilesEndTheShellTest : public ShellHostFixture
{
protected:
    StartFilesEndTheShellTest() : ShellHostFixture(HostKind::Linux) { mkdir(Home().c_str(), 0755); }

    std::string Home() const { return state.Path() + "/home"; }

    // A login of `shell` on the shared server whose start file (bash's ~/.bashrc, the ENV file of
    // ksh93, mksh and dash) is `startFile`.
    ShellRedirector& AddLoginWithStartFile(SshConsole& console, std::string const& shell, std::string const& startFile,
                                           bool unattended)
    {
        EXPECT_EQ(access(shell.c_str(), X_OK), 0)
            << shell << " is missing: scripts/install-deps --for test installs the tests' login shells";
        WriteWholeFile(Home() + "/.bashrc", startFile, 0644);
        WriteWholeFile(Home() + "/.shrc", startFile, 0644);
        ShellRedirector& target = console.AddTarget(
            *collector, LoginLine(SshServer::Shared(), shell, shell, {"HOME=" + Home(), "ENV=" + Home() + "/.shrc"}));
        target.SetUnattended(unattended);
        target.waits.reconnectRefusalSeconds = 0;
        return target;
    }
};

TEST_F(StartFilesEndTheShellTest, TheLoginIsGivenUpWithTheShellsStatusAndWords)
{
    struct Case
    {
        char const* name;
        char const* shell;
        // ksh93's ENV file, bash's ~/.bashrc.
        char const* startFile;
        bool unattended;
        char const* status;
    } const cases[] = {
        {"ksh93 errexit", "/bin/ksh93", "set -e\n", false, "1"},
        {"ksh93 errexit, unattended", "/bin/ksh93", "set -e\n", true, "1"},
        {"bash errexit and a failing prompt command", "/bin/bash", "set -e; PROMPT_COMMAND=false\n", false, "1"},
        {"bash errexit and a failing prompt command, unattended", "/bin/bash", "set -e; PROMPT_COMMAND=false\n",
         true, "1"},
        {"bash trap that exits", "/bin/bash", "trap 'exit 3' DEBUG\n", false, "3"},
        {"bash trap that exits, unattended", "/bin/bash", "trap 'exit 3' DEBUG\n", true, "3"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        SshConsole console;
        ShellRedirector& target = AddLoginWithStartFile(console, row.shell, row.startFile, row.unattended);
        size_t const errorsBefore = collector->Callbacks("OnCommunicationError").size();
        EXPECT_FALSE(LogsIn(*collector, target)) << LogText();
        std::vector<Callback> const errors = collector->Callbacks("OnCommunicationError");
        ASSERT_EQ(errors.size(), errorsBefore + 1) << LogText();
        std::string const& said = errors.back().text;
        EXPECT_EQ(said, std::string("The login shell of 127.0.0.1 ended with status ") + row.status +
                            " before it answered the program, printing nothing of its own first.")
            << LogText();
        EXPECT_EQ(target.GetStatus(), UnixTarget::StatusError);
        collector->RemoveTarget(NeverNull<Target>(&target));
        EXPECT_TRUE(Eventually([&] { return Marked().empty() && hostTmp.CollectorFiles().empty(); }, 60s))
            << DescribeProcesses(Marked());
    }
}

// Logins whose shell cannot start the session's: each is given up with its cause in the shell's
// own words, the host named by its configured name with its address, the shell named where it
// said which it is. A shell that drops the line at once (a start file's readonly variable aborts
// it) is said at once as a refusal, once, attended or not: no bound of the login's ends the wait.
// A login shell that printed nothing is said so, ssh's own warning never taken for the host's words. A
// session's shell that does not answer (a slow bash first on the login's PATH) is named as
// itself, with its bound, not taken for the login shell.
TEST_F(StartFilesEndTheShellTest, ALoginTheProgramCannotUseIsSaidWithItsCause)
{
    SshServer& server = SshServer::Shared();
    std::string const slowBin = state.Path() + "/slow bin";
    mkdir(slowBin.c_str(), 0755);
    WriteWholeFile(slowBin + "/bash", "#!/bin/sh\nsleep 30\nexec /bin/bash \"$@\"\n", 0755);
    struct Case
    {
        char const* name;
        std::string shell;
        // ~/.bashrc, ~/.zshrc, the ENV file of ksh93 and mksh.
        char const* startFile;
        bool unattended;
        std::string said;
        // The login's further environment.
        std::vector<std::string> more = {};
        bool knownHostsKept = true;
        // The bound of the program's commands: none ends a wait but the slow session's shell's.
        int commandSeconds = 3600;
        // How long a line with nothing drawn on it waits: no bound ends a refusal's wait.
        int silentSeconds = 3600;
        int loginSeconds = 3600;
    } const cases[] = {
        {"bash with exec disabled", "/bin/bash", "enable -n exec\n", false,
         "The login shell '/bin/bash' of web01 (127.0.0.1) cannot start the session's shell: its start files "
         "disable exec ('bash: exec: command not found')."},
        {"zsh with exec disabled, unattended", "/bin/zsh", "disable exec\n", true,
         "The login shell '/bin/zsh' of web01 (127.0.0.1) cannot start the session's shell: its start files "
         "disable exec ('zsh: command not found: exec')."},
        {"rbash", "/bin/rbash", "", false,
         "The login shell '/bin/rbash' of web01 (127.0.0.1) is a restricted shell, which cannot start the "
         "session's shell: 'rbash: exec: restricted'."},
        {"a readonly POSIXLY_CORRECT", "/bin/bash", "exec() { :; }; readonly POSIXLY_CORRECT=\n", false,
         "The login shell of web01 (127.0.0.1) refused the line that starts the session's shell: "
         "'bash: POSIXLY_CORRECT: readonly variable'."},
        {"a readonly POSIXLY_CORRECT, unattended", "/bin/bash", "exec() { :; }; readonly POSIXLY_CORRECT=\n", true,
         "The login shell of web01 (127.0.0.1) refused the line that starts the session's shell: "
         "'bash: POSIXLY_CORRECT: readonly variable'."},
        {"zsh with a readonly POSIXLY_CORRECT", "/bin/zsh", "readonly POSIXLY_CORRECT=\n", false,
         "The login shell of web01 (127.0.0.1) refused the line that starts the session's shell: "
         "'zsh: read-only variable: POSIXLY_CORRECT'."},
        {"zsh with a readonly POSIXLY_CORRECT, unattended", "/bin/zsh", "readonly POSIXLY_CORRECT=\n", true,
         "The login shell of web01 (127.0.0.1) refused the line that starts the session's shell: "
         "'zsh: read-only variable: POSIXLY_CORRECT'."},
        {"ksh93 with a readonly POSIXLY_CORRECT", "/bin/ksh93", "readonly POSIXLY_CORRECT=\n", false,
         "The login shell of web01 (127.0.0.1) refused the line that starts the session's shell: "
         "'/bin/ksh93: POSIXLY_CORRECT: is read only'."},
        {"ksh93 with a readonly POSIXLY_CORRECT, unattended", "/bin/ksh93", "readonly POSIXLY_CORRECT=\n", true,
         "The login shell of web01 (127.0.0.1) refused the line that starts the session's shell: "
         "'/bin/ksh93: POSIXLY_CORRECT: is read only'."},
        {"mksh with a readonly POSIXLY_CORRECT", "/bin/mksh", "readonly POSIXLY_CORRECT=\n", false,
         "The login shell of web01 (127.0.0.1) refused the line that starts the session's shell: "
         "'E: /bin/mksh: read-only: POSIXLY_CORRECT'."},
        {"mksh with a readonly POSIXLY_CORRECT, unattended", "/bin/mksh", "readonly POSIXLY_CORRECT=\n", true,
         "The login shell of web01 (127.0.0.1) refused the line that starts the session's shell: "
         "'E: /bin/mksh: read-only: POSIXLY_CORRECT'."},
        // After a second's work the line still goes in at the prompt: the refusal is said as soon,
        // no wait for a shell that may start late.
        {"a readonly POSIXLY_CORRECT after a second's work", "/bin/bash", "sleep 1; declare -r POSIXLY_CORRECT\n", false,
         "The login shell of web01 (127.0.0.1) refused the line that starts the session's shell: "
         "'bash: POSIXLY_CORRECT: readonly variable'."},
        {"a readonly POSIXLY_CORRECT after a second's work, unattended", "/bin/bash",
         "sleep 1; declare -r POSIXLY_CORRECT\n", true,
         "The login shell of web01 (127.0.0.1) refused the line that starts the session's shell: "
         "'bash: POSIXLY_CORRECT: readonly variable'."},
        {"mksh with a readonly POSIXLY_CORRECT after a second's work, unattended", "/bin/mksh",
         "sleep 1; readonly POSIXLY_CORRECT=\n", true,
         "The login shell of web01 (127.0.0.1) refused the line that starts the session's shell: "
         "'E: /bin/mksh: read-only: POSIXLY_CORRECT'."},
        // The host's last line is quoted whatever words it holds.
        {"a start file that never gives a shell", "/bin/bash",
         "echo 'Cleaning /tmp/ostiv.* files of earlier sessions'; exec sleep 1000\n", true,
         "The login of web01 (127.0.0.1) answered nothing within 5 seconds, and nobody watches this run to answer it: "
         "the host is given up. It showed no prompt; the host printed last: 'Cleaning /tmp/ostiv.* files of earlier "
         "sessions'.",
         {},
         true,
         3,
         1,
         5},
        {"a login shell that prints nothing after ssh's warning", "/bin/false", "", false,
         "The login shell of web01 (127.0.0.1) ended with status 1 before it answered the program, printing nothing "
         "of its own first.",
         {},
         false},
        {"a login shell that prints nothing after ssh's warning, unattended", "/bin/false", "", true,
         "The login shell of web01 (127.0.0.1) ended with status 1 before it answered the program, printing nothing "
         "of its own first.",
         {},
         false},
        {"a slow session's shell", "/bin/bash", "", false,
         "The session's shell '" + slowBin + "/bash' of web01 (127.0.0.1), which the program starts in place of the "
         "login shell, does not answer the program's commands within 10 seconds.",
         {"PATH=" + slowBin + ":/usr/bin:/bin"},
         true,
         10},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        WriteWholeFile(Home() + "/.bashrc", row.startFile, 0644);
        WriteWholeFile(Home() + "/.zshrc", row.startFile, 0644);
        WriteWholeFile(Home() + "/.shrc", row.startFile, 0644);
        SshConsole console;
        std::vector<std::string> more = {"HOME=" + Home(), "ENV=" + Home() + "/.shrc"};
        more.insert(more.end(), row.more.begin(), row.more.end());
        ShellRedirector& target =
            console.AddTarget(*collector, LoginLine(server, row.shell, row.shell, more, {}, row.knownHostsKept));
        target.SetUnattended(row.unattended);
        target.SetConfiguredName(StaticString("web01"));
        target.waits.reconnectRefusalSeconds = 0;
        // Each cause is said as the shell shows it: no bound of the login's ends a wait here but
        // the one the slow session's shell outlasts.
        target.waits.commandTimeoutSeconds = row.commandSeconds;
        target.waits.selectSeconds = row.silentSeconds;
        target.waits.unattendedLoginSeconds = row.loginSeconds;
        size_t const errorsBefore = collector->Callbacks("OnCommunicationError").size();
        EXPECT_FALSE(LogsIn(*collector, target)) << LogText();
        std::vector<Callback> const errors = collector->Callbacks("OnCommunicationError");
        ASSERT_EQ(errors.size(), errorsBefore + 1) << LogText();
        // A refusal of the switch is shown on the console by the target, its error the
        // preparation's; a failed login's error carries the text, which the application shows.
        std::string shown;
        char piece[4096];
        for (ssize_t count; (count = read(console.Shown(), piece, sizeof piece)) > 0;)
            shown.append(piece, static_cast<size_t>(count));
        EXPECT_TRUE(errors.back().text == row.said || shown.find(row.said + "\n") != std::string::npos)
            << row.said << "\n" << errors.back().text << "\n" << shown << LogText();
        // Said once: on the console or as the error the application shows.
        std::string const told = shown + errors.back().text;
        EXPECT_EQ(told.find(row.said), told.rfind(row.said)) << told;
        if (row.said.find("does not answer") == std::string::npos) {
            EXPECT_EQ(told.find("does not answer"), std::string::npos) << told;
        }
        // The session is taken over only once its shell answered.
        EXPECT_EQ(shown.find("Taking over"), std::string::npos) << shown;
        EXPECT_EQ(target.GetStatus(), UnixTarget::StatusError);
        collector->RemoveTarget(NeverNull<Target>(&target));
        EXPECT_TRUE(Eventually([&] { return Marked().empty() && hostTmp.CollectorFiles().empty(); }, 60s))
            << DescribeProcesses(Marked());
    }
}

// An unattended login that a host asks a question (a start file, or a command that runs before
// the shell as a forced command does; a code, or a choice whose default an empty line would take;
// a line that ends in a prompt's mark but shows nothing of the login, after a carriage return
// too, as zsh's vared and select draw theirs; a read that draws nothing, however long the host
// was quiet first) is given up at its bound with the question, or as showing no prompt, and the
// program's lines never reach it as answers: the host got no answer at all. A host still printing
// at the bound is said so.
TEST_F(StartFilesEndTheShellTest, AnUnattendedLoginAskedAQuestionIsGivenUpWithTheQuestion)
{
    SshServer& server = SshServer::Shared();
    std::string const codes = state.Path() + "/codes";
    auto const asking = [&](std::string const& question) {
        return "printf '" + question + "'\nread code || exit 2\necho \"$code\" >>'" + codes +
               "'\n[ \"$code\" = 424242 ] || { echo 'Wrong code.'; exit 1; }\n";
    };
    std::string const ask = asking("Verification code: ");
    std::string const forced = state.Path() + "/forced-command";
    WriteWholeFile(forced, "#!/bin/sh\n" + ask + "exec /bin/bash -i\n", 0755);
    struct Case
    {
        char const* name;
        std::string shell;
        std::string startFile;
        std::string question = "Verification code:";
        bool printing = false;
    } const cases[] = {
        {"a start file", "/bin/bash", ask},
        {"a command before the shell", forced, ""},
        {"a choice in brackets", "/bin/bash", asking("Continue [y/N] "), "Continue [y/N]"},
        {"a choice that ends in a prompt's mark", "/bin/bash", asking("Overwrite (yes/no) > "), "Overwrite (yes/no) >"},
        // Asked after a second's work, when the host has been quiet a while.
        {"a password read without echo", "/bin/bash", "sleep 1\nstty -echo\n" + asking("Password: "), "Password:"},
        {"sudo's password", "/bin/bash", "sleep 1\nstty -echo\n" + asking("[sudo] password for root: "),
         "[sudo] password for root:"},
        {"yes or no", "/bin/bash", "sleep 1\n" + asking("Proceed (yes/no)? "), "Proceed (yes/no)?"},
        {"a choice of numbers", "/bin/bash", "sleep 1\n" + asking("Select [1-3]: "), "Select [1-3]:"},
        {"a key to press", "/bin/bash", "sleep 1\n" + asking("Press Enter to continue"), "Press Enter to continue"},
        {"a question that ends in a prompt's mark", "/bin/bash", "sleep 1\n" + asking("Enter project number> "),
         "Enter project number>"},
        {"a question on a line of its own", "/bin/bash", "sleep 1\n" + asking("Enter the code\\n"), "Enter the code"},
        // Questions that end in a prompt's mark, and reads that draw nothing.
        {"a word before a prompt's mark", "/bin/bash", asking("host> "), "host>"},
        {"a word before a blank and a mark", "/bin/bash", asking("choice # "), "choice #"},
        {"a word right before the mark, as zsh's default prompt stands", "/bin/bash", asking("choice# "), "choice#"},
        {"a PIN read without echo", "/bin/bash", "stty -echo\n" + asking("PIN> "), "PIN>"},
        {"a choice of words", "/bin/bash", asking("Environment [dev|prod]> "), "Environment [dev|prod]>"},
        {"a question mark before the mark", "/bin/bash", asking("Which host? > "), "Which host? >"},
        {"zsh's select prompt", "/bin/bash", asking("?# "), "?#"},
        {"a read without a prompt", "/bin/bash", "stty -echo\nread code || exit 2\necho \"$code\" >>'" + codes + "'\n",
         ""},
        {"a read without a prompt after a long quiet", "/bin/bash",
         "sleep 2\nstty -echo\nread code || exit 2\necho \"$code\" >>'" + codes + "'\n", ""},
        {"a password asked after a long quiet", "/bin/bash", "sleep 2\n" + asking("Password: "), "Password:"},
        // A read's question after a carriage return, never zsh's prompt for it.
        {"a question after a carriage return", "/bin/bash", asking("\\rchoice# "), "choice#"},
        {"a question after a wiped progress line", "/bin/bash",
         "printf 'Syncing 45%%\\rSyncing 100%%\\r%80s\\r' ''\n" + asking("env# "), "env#"},
        {"zsh's vared", "/bin/zsh",
         "v=; vared -p 'choice# ' v\necho \"$v\" >>'" + codes + "'\n", "choice#"},
        {"zsh's select", "/bin/zsh",
         "PS3='host# '\nselect h in db web; do echo \"$h\" >>'" + codes + "'; break; done\n", "host#"},
        // A host that never stops printing is said so, not as one that answered nothing.
        {"a start file that prints on and on", "/bin/bash", "while :; do echo 'still printing'; sleep 0.05; done\n",
         "still printing", true},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        WriteWholeFile(Home() + "/.bashrc", row.startFile, 0644);
        WriteWholeFile(Home() + "/.zshrc", row.startFile, 0644);
        unlink(codes.c_str());
        SshConsole console;
        ShellRedirector& target =
            console.AddTarget(*collector, LoginLine(server, row.shell, row.shell, {"HOME=" + Home()}));
        target.SetUnattended(true);
        target.SetConfiguredName(StaticString("web01"));
        target.waits.reconnectRefusalSeconds = 0;
        target.waits.unattendedLoginSeconds = 10;
        // The host's quiet outlasts the long one a start file's work may take.
        target.waits.selectSeconds = 1;
        size_t const errorsBefore = collector->Callbacks("OnCommunicationError").size();
        EXPECT_FALSE(LogsIn(*collector, target)) << LogText();
        std::vector<Callback> const errors = collector->Callbacks("OnCommunicationError");
        ASSERT_EQ(errors.size(), errorsBefore + 1) << LogText();
        std::string const givenUp =
            row.printing ? "The login of web01 (127.0.0.1) was still printing after 10 seconds, and nobody watches "
                           "this run to wait for it: the host is given up."
                         : "The login of web01 (127.0.0.1) answered nothing within 10 seconds, and nobody "
                           "watches this run to answer it: the host is given up.";
        if (row.question.empty()) {
            EXPECT_TRUE(errors.back().text.starts_with(givenUp + " It showed no prompt")) << errors.back().text;
        } else {
            EXPECT_EQ(errors.back().text, givenUp + " The host printed last: '" + row.question + "'.") << LogText();
        }
        collector->RemoveTarget(NeverNull<Target>(&target));
        EXPECT_TRUE(Eventually([&] { return Marked().empty() && hostTmp.CollectorFiles().empty(); }, 60s))
            << DescribeProcesses(Marked());
        EXPECT_EQ(ReadIfPresent(codes), "");
        std::string shown;
        char piece[4096];
        for (ssize_t count; (count = read(console.Shown(), piece, sizeof piece)) > 0;)
            shown.append(piece, static_cast<size_t>(count));
        EXPECT_EQ(shown.find("Taking over"), std::string::npos) << shown;
    }
}

// What the console of a login shows, attended or not, holds nothing a shell drew to edit its line
// (carriage returns, backspaces, blanks to the width) and no byte of the program's own lines (the
// switch line, its answers), whatever the shell does with them:
// - ksh93 with COLUMNS set redraws its prompt as "# \r\r#", blanks to the width and as many
//   backspaces: it is taken as a prompt at once, never left to the user as a host's question
//   (no wait but a shell's prompt's could end the login here);
// - a shell whose start file waits first gets no line before its prompt, and shows none after it;
// - a start file that never gives a shell gets no line at all: the unattended login is given up
//   as showing no prompt.
TEST_F(StartFilesEndTheShellTest, NeitherAShellsDrawingNorTheProgramsLineReachesTheConsole)
{
    std::string const gate = state.Path() + "/gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    struct Case
    {
        std::string name;
        char const* shell;
        // ~/.bashrc, and ksh93's ENV file.
        std::string startFile;
        bool unattended;
        bool startsSession = true;
        // The start file waits for the test before it sets its prompt.
        bool waitsForTheTest = false;
    };
    std::vector<Case> cases;
    std::pair<char const*, char const*> const widthsAndModes[] = {
        {"40", ""}, {"80", "set -o emacs"}, {"120", "set -o vi"}, {"200", "set -o emacs"}};
    for (auto const& [columns, mode] : widthsAndModes)
        for (bool const unattended : {false, true})
            cases.push_back(
                {std::string("ksh93 with COLUMNS=") + columns + " " + mode + (unattended ? ", unattended" : ""),
                 "/bin/ksh93", std::string("export COLUMNS=") + columns + "\n" + mode + "\n", unattended});
    cases.push_back({"a shell that starts late", "/bin/bash",
                     "read -r go <'" + gate + "'\nPS1='root@lnx01:/root# '\n", false, true, true});
    cases.push_back({"a start file that never gives a shell", "/bin/bash", "exec sleep 1000\n", true, false});
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        SshConsole console;
        ShellRedirector& target = AddLoginWithStartFile(console, row.shell, row.startFile, row.unattended);
        target.waits.selectSeconds = 1;
        target.waits.commandTimeoutSeconds = row.startsSession ? 3600 : 5;
        target.waits.unattendedLoginSeconds = row.startsSession ? 3600 : 5;
        int const probesBefore = LogCount("probing the login shell");
        size_t const errorsBefore = collector->Callbacks("OnCommunicationError").size();
        int const completedBefore = collector->Count("OnAutheticationComplete");
        bool released = !row.waitsForTheTest;
        target.BeginAuthenticate(CanBeNull<Credentials>());
        ASSERT_TRUE(collector->PumpUntil(
            [&] {
                // The start file waits at the gate (a writer opens it only then), the login at a
                // line with nothing drawn: nothing was typed into it.
                if (!released) {
                    int const writer = open(gate.c_str(), O_WRONLY | O_NONBLOCK);
                    released = writer >= 0 && write(writer, "go\n", 3) == 3;
                    if (writer >= 0)
                        close(writer);
                    EXPECT_TRUE(!released || LogCount("probing the login shell") == probesBefore);
                }
                return collector->Count("OnAutheticationComplete") > completedBefore ||
                       collector->Callbacks("OnCommunicationError").size() > errorsBefore;
            },
            300s))
            << LogText();
        std::vector<Callback> const errors = collector->Callbacks("OnCommunicationError");
        if (row.startsSession) {
            EXPECT_EQ(errors.size(), errorsBefore) << LogText();
        } else {
            ASSERT_EQ(errors.size(), errorsBefore + 1) << LogText();
            EXPECT_TRUE(errors.back().text.starts_with(
                "The login of 127.0.0.1 answered nothing within 5 seconds, and nobody watches this run to answer it: "
                "the host is given up. It showed no prompt"))
                << errors.back().text;
        }
        std::string shown;
        char piece[4096];
        for (ssize_t count; (count = read(console.Shown(), piece, sizeof piece)) > 0;)
            shown.append(piece, static_cast<size_t>(count));
        for (char const* drawn : {"\\x0D", "\\x08", "\r\r", "\b", "ostiv", "qorva", "POSIXLY", "exec "})
            EXPECT_EQ(shown.find(drawn), std::string::npos) << drawn << " shown:\n" << shown;
        if (row.startsSession) {
            EXPECT_TRUE(target.CarriesOutcome());
        }
        collector->RemoveTarget(NeverNull<Target>(&target));
        EXPECT_TRUE(Eventually([&] { return Marked().empty() && hostTmp.CollectorFiles().empty(); }, 60s))
            << DescribeProcesses(Marked());
    }
}

// What the host prints during a login reaches the console as the host printed it and each line
// the trace, attended or not, however long the start files work first: a 200-line motd after a
// second's quiet, lines holding the program's words or a piece of its line's syntax; a prompt in
// colour with a title is drawn without escapes. "Taking over the shell session" follows them,
// once.
TEST_F(StartFilesEndTheShellTest, TheHostsLinesAreShownAsPrintedAndEachTraced)
{
    std::string const startFile =
        "sleep 1\n"
        "i=0; while [ $i -lt 200 ]; do i=$((i+1)); echo \"motd line $i\"; done\n"
        "echo 'Cleaning /tmp/ostiv.* files of earlier sessions'\n"
        "echo 'export HISTFILE=/dev/null is site policy'\n"
        "echo ready; echo shell\n"
        "PS1='\\[\\e]0;lnx01\\a\\e[1;32m\\]root@lnx01\\[\\e[0m\\]:~# '\n";
    for (bool const unattended : {false, true}) {
        SCOPED_TRACE(unattended ? "unattended" : "attended");
        SshConsole console;
        ShellRedirector& target = AddLoginWithStartFile(console, "/bin/bash", startFile, unattended);
        int const traceBefore = LogCount("motd line 200");
        ASSERT_TRUE(LogsIn(*collector, target)) << LogText();
        std::string shown;
        char piece[4096];
        for (ssize_t count; (count = read(console.Shown(), piece, sizeof piece)) > 0;)
            shown.append(piece, static_cast<size_t>(count));
        // Each line as the host ended it.
        std::string const lines = "\nmotd line 199\nmotd line 200\nCleaning /tmp/ostiv.* files of earlier "
                                  "sessions\nexport HISTFILE=/dev/null is site policy\nready\nshell\n";
        size_t const at = shown.find(lines);
        EXPECT_NE(shown.find("motd line 1\n"), std::string::npos) << shown;
        EXPECT_NE(at, std::string::npos) << shown;
        size_t const takingOver = shown.find("Taking over the shell session");
        EXPECT_NE(takingOver, std::string::npos) << shown;
        EXPECT_EQ(takingOver, shown.rfind("Taking over the shell session")) << shown;
        EXPECT_GT(takingOver, at) << shown;
        for (char const* escaped : {"\\x1B", "\\x0D", "\\x07", "ostivZ", "qorva"})
            EXPECT_EQ(shown.find(escaped), std::string::npos) << escaped << " in:\n" << shown;
        EXPECT_GT(LogCount("motd line 200"), traceBefore) << LogText();
        EXPECT_TRUE(target.CarriesOutcome());
        collector->RemoveTarget(NeverNull<Target>(&target));
        EXPECT_TRUE(Eventually([&] { return Marked().empty() && hostTmp.CollectorFiles().empty(); }, 60s))
            << DescribeProcesses(Marked());
    }
}

// Every login shell that keeps a history, set up to write each line as it reads it and to skip
// none led by a blank: an attended login and its close leave at most the one line that started
// the session's shell there, no line of the program's own (its probe included).
class LoginHistoryTest : public StartFilesEndTheShellTest
{
};

TEST_F(LoginHistoryTest, AnAttendedLoginLeavesAtMostTheLineThatStartedTheSessionsShell)
{
    SshServer& server = SshServer::Shared();
    std::string const history = Home() + "/.history";
    // bash and zsh write a line once it ran; ksh93 and mksh as they read it (HISTFILE); tcsh as
    // its shell is replaced or ends.
    WriteWholeFile(Home() + "/.bashrc", "PROMPT_COMMAND='history -a'; unset HISTCONTROL\n", 0644);
    WriteWholeFile(Home() + "/.zshrc", "SAVEHIST=100; HISTSIZE=100; setopt INC_APPEND_HISTORY\n", 0644);
    WriteWholeFile(Home() + "/.tcshrc", "set histfile=~/.history; set savehist=(100 merge)\n", 0644);
    for (LoginShellCase const& shell : LoginShells) {
        SCOPED_TRACE(shell.name);
        ASSERT_EQ(access(shell.path, X_OK), 0) << shell.path << " is missing: scripts/install-deps --for test "
                                               << "installs the tests' login shells";
        unlink(history.c_str());
        SshConsole console;
        ShellRedirector& target = console.AddTarget(
            *collector, LoginLine(server, shell.path, shell.path, {"HOME=" + Home(), "HISTFILE=" + history}));
        target.SetUnattended(false);
        target.waits.reconnectRefusalSeconds = 0;
        ASSERT_TRUE(LogsIn(*collector, target)) << server.Log() << LogText();
        CloseLeavingNothing(target);
        std::string const kept = ReadIfPresent(history);
        auto const count = [&](std::string const& word) {
            size_t found = 0;
            for (size_t at = kept.find(word); at != std::string::npos; at = kept.find(word, at + 1))
                ++found;
            return found;
        };
        // The switch line names the guard's variable once and the program's word in its two answers.
        EXPECT_LE(count("ostivZ="), 1u) << kept;
        EXPECT_EQ(count("qorva"), 2 * count("ostivZ=")) << kept;
        for (char const* word : {"ostivErr", "hostname", "printenv", "stty", "exit"})
            EXPECT_EQ(count(word), 0u) << word << " in the history:\n" << kept;
    }
}

// A busy host: the login's shells run on two cores that four CPU-bound processes keep busy. The
// shell the switch starts takes a while to read the terminal there; under every login shell,
// attended or not, it answers its first framed command as on an idle host, and the session is
// prepared.
class BusyHostStartTest : public ShellHostFixture
{
protected:
    BusyHostStartTest() : ShellHostFixture(HostKind::Linux) {}
};

TEST_F(BusyHostStartTest, TheSessionsShellAnswersItsFirstCommand)
{
    SshServer& server = SshServer::Shared();
    BusyCores const busy(4);
    ASSERT_TRUE(busy.Running()) << "two cores to keep busy";
    for (LoginShellCase const& shell : LoginShells)
        for (bool const unattended : {false, true}) {
            SCOPED_TRACE(std::string(shell.name) + (unattended ? ", unattended" : ", attended"));
            ASSERT_EQ(access(shell.path, X_OK), 0) << shell.path << " is missing: scripts/install-deps --for test "
                                                   << "installs the tests' login shells";
            SshConsole console;
            ShellRedirector& target =
                console.AddTarget(*collector, LoginLine(server, shell.path, shell.path, {}, busy.Taskset()));
            target.SetUnattended(unattended);
            target.waits.reconnectRefusalSeconds = 0;
            ASSERT_TRUE(LogsIn(*collector, target)) << server.Log() << LogText();
            EXPECT_EQ(LogCount("does not answer the program's commands"), 0) << LogText();
            EXPECT_TRUE(target.CarriesOutcome());
            CloseLeavingNothing(target);
        }
}

// The aliases root's .bashrc holds on several distributions and their like, and functions named
// like tools, in the start files every shell of the table reads: bash's ~/.bashrc (the login's,
// and the switched bash's), the ENV file of a Korn shell or sh, ksh93's ~/.kshrc. None of them changes what the
// program's commands do: the host's values are a plain login's, and nothing asks or stays.
constexpr char const* UserStartFile =
    "alias rm='rm -i' cp='cp -i' mv='mv -i' ls='ls --color=auto' grep='grep --color=auto' df='df -h'\n"
    "cat() { echo 'cat of a start file'; }\n"
    "hostname() { echo start-file-host; }\n";

// What defeats a set-up that runs in the user's shell: functions named like each command a
// set-up could use (the clean-up's own among them) and like the tools, a printing DEBUG trap,
// errexit, a readonly history file (bash's skips lines led by a blank) and an idle logout
// shorter than the poll. bash takes functions of any name; a Korn shell refuses those of its
// special built-ins.
constexpr char const* BashHostileStartFile =
    "unalias() { :; }; unset() { :; }; declare() { :; }; typeset() { :; }; builtin() { :; }; command() { :; }\n"
    "exec() { :; }; eval() { :; }; sh() { :; }; env() { :; }; uname() { echo 'Debian 77.77'; }\n"
    "iostat() { echo 'c7t7d7 fake'; }; stty() { :; }\n"
    "trap 'echo \"debug-trap-said-this: $BASH_COMMAND\"' DEBUG\n"
    "HISTFILE=$HOME/.history; readonly HISTFILE; HISTCONTROL=ignorespace\n"
    "TMOUT=20; readonly TMOUT; export TMOUT\n"
    "set -e\n";
constexpr char const* KshHostileStartFile =
    "unalias() { :; }; builtin() { :; }; sh() { :; }; uname() { echo 'Debian 77.77'; }\n"
    "iostat() { echo 'c7t7d7 fake'; }; df() { echo 'full 100%'; }; stty() { :; }; which() { :; }\n"
    "trap 'print debug-trap-said-this' DEBUG\n"
    "HISTFILE=$HOME/.history; readonly HISTFILE\n"
    "TMOUT=20; readonly TMOUT; export TMOUT\n";

struct StartFilesCase
{
    char const* name;
    // The shell that reads the typed lines, and what SHELL names.
    char const* shell;
    char const* shellVariable;
};

// bash and ksh93 on every host kind (Linux and Solaris switch ksh93 to bash, which reads
// ~/.bashrc; HP-UX keeps both); the HP-UX POSIX sh under tcsh; HP-UX with SHELL naming a POSIX
// shell while tcsh or zsh reads the lines, and naming a C shell while ksh93 reads them.
StartFilesCase const StartFilesCases[] = {
    {"bash", "/bin/bash", "/bin/bash"},
    {"ksh93", "/bin/ksh93", "/bin/ksh93"},
    {"tcsh", "/bin/tcsh", "/bin/tcsh"},
    {"tcsh_SHELL_ksh93", "/bin/tcsh", "/usr/bin/ksh93"},
    {"zsh_SHELL_bash", "/bin/zsh", "/bin/bash"},
    {"ksh93_SHELL_tcsh", "/bin/ksh93", "/bin/tcsh"},
};

using StartFilesParam = std::tuple<HostKind, StartFilesCase>;

// What the log holds of a host's disks: every figure of the discovery and the polls' capacity.
struct DiskValues
{
    std::string name;
    uint64_t blockSize = 0;
    uint64_t blocks = 0;
    uint64_t blocksFree = 0;
    uint64_t blocksUsed = 0;
    std::string vendor;
    std::string wwn;
};

std::ostream& operator<<(std::ostream& out, DiskValues const& disk)
{
    return out << disk.name << " " << disk.blockSize << "x" << disk.blocks << " free " << disk.blocksFree
               << " used " << disk.blocksUsed << " " << disk.vendor << " " << disk.wwn;
}

class StartFilesSessionTest : public ShellHostFixture, public ::testing::WithParamInterface<StartFilesParam>
{
protected:
    StartFilesSessionTest() : ShellHostFixture(std::get<0>(GetParam()))
    {
        mkdir(Home().c_str(), 0755);
        WriteWholeFile(Home() + "/.bashrc", std::string(UserStartFile) + BashHostileStartFile, 0644);
        WriteWholeFile(Home() + "/.shrc", std::string(UserStartFile) + KshHostileStartFile, 0644);
        WriteWholeFile(Home() + "/.kshrc", std::string(UserStartFile) + KshHostileStartFile, 0644);
    }

    // In the state's folder, which the host sees at its own path (its /tmp is a private one).
    std::string Home() const { return state.Path() + "/home"; }

    StartFilesCase const& Case() const { return std::get<1>(GetParam()); }

    struct Run
    {
        std::string machine;
        std::vector<DiskValues> disks;
    };

    // A whole session; with the start files, or as a plain login of bash.
    Run Session(bool startFiles)
    {
        SshServer& server = SshServer::Shared();
        SshConsole console;
        std::vector<std::string> more;
        // ksh93 reads ~/.kshrc without ENV: the Solaris host's words leave no room for it.
        if (startFiles)
            more = {"HOME=" + Home()};
        if (startFiles && Kind() != HostKind::Solaris)
            more.push_back("ENV=" + Home() + "/.shrc");
        std::string const shell = startFiles ? Case().shell : "/bin/bash";
        std::string const variable = startFiles ? Case().shellVariable : "/bin/bash";
        ShellRedirector& target = console.AddTarget(*collector, LoginLine(server, shell, variable, more));
        target.SetConfiguredName(StaticString("idle01"));
        target.waits.reconnectRefusalSeconds = 0;
        Run run;
        LogInMeasureAndClose(target, server);
        CanBeNull<Machine> const machine = target.GetMachine(0);
        if (machine != nullptr)
            run.machine = Text(machine->_MachineName);
        for (int i = 0; i < target.DeviceCount(); ++i) {
            Device const& device = *target.GetDevice(i);
            run.disks.push_back({Text(device._Name), device._blockSize, device._blocks, device._blocksFree,
                                 device._blocksUsed, Text(device._Vendor), Text(device._Wwn)});
        }
        return run;
    }
};

TEST_P(StartFilesSessionTest, TheUsersAliasesAndFunctionsChangeNoValueAndLeaveNothing)
{
    for (char const* shell : {Case().shell, "/bin/bash"})
        ASSERT_EQ(access(shell, X_OK), 0) << shell << " is missing: scripts/install-deps --for test installs the "
                                          << "tests' login shells";
    if (Kind() == HostKind::HpUx)
        hpux.RunInPidNamespaceOf(SshServer::Shared().Pid());
    Run const plain = Session(false);
    ASSERT_FALSE(HasFailure());
    if (Kind() != HostKind::Linux) {
        ASSERT_FALSE(plain.disks.empty());
    }
    Run const withStartFiles = Session(true);
    // What the login shell prints as it reads its start files (the trap's lines) is the host's
    // login text, which an attended login shows and traces as it comes; no line of the
    // program's own carries what a start file defines.
    for (char const* word : {"start-file-host", "debug-trap-said-this", "77.77"}) {
        size_t said = 0;
        for (std::string const& line : LogLines(word))
            if (line.find("] ShellRedirector: ") == std::string::npos)
                ++said;
        EXPECT_EQ(said, 0u) << word << "\n" << LogText();
    }
    // The shell that read the start files had the idle logout; the session's has none. The host is
    // named as the user configured it: it has not said its own name yet.
    bool const readStartFiles = std::string(Case().shell) != "/bin/tcsh" && std::string(Case().shell) != "/bin/zsh";
    EXPECT_EQ(LogCount("The logins to idle01 (127.0.0.1) log an idle shell out after 20 seconds (TMOUT)"),
              readStartFiles ? 1 : 0)
        << LogText();
    // At most the line that started the session's shell is in the user's history.
    std::string const history = ReadIfPresent(Home() + "/.history");
    for (char const* command : {"qorvadata", "ostivErr", "hostname", "stty"})
        EXPECT_EQ(history.find(command), std::string::npos) << command << " in the history:\n" << history;
    // bash's history gains that one line alone: the attended login's probe starts with a blank,
    // which the user's HISTCONTROL keeps out.
    if (std::string(Case().shell) == "/bin/bash") {
        EXPECT_LE(std::count(history.begin(), history.end(), '\n'), 1) << history;
        EXPECT_EQ(history.find("login"), std::string::npos) << history;
    }
    EXPECT_EQ(withStartFiles.machine, plain.machine);
    ASSERT_EQ(withStartFiles.disks.size(), plain.disks.size()) << ::testing::PrintToString(withStartFiles.disks);
    for (size_t i = 0; i < plain.disks.size(); ++i) {
        DiskValues const& was = plain.disks[i];
        DiskValues const& is = withStartFiles.disks[i];
        SCOPED_TRACE(::testing::PrintToString(was));
        EXPECT_EQ(is.name, was.name);
        EXPECT_EQ(is.blockSize, was.blockSize);
        EXPECT_EQ(is.blocks, was.blocks);
        EXPECT_EQ(is.vendor, was.vendor);
        EXPECT_EQ(is.wwn, was.wwn);
        // This machine's file systems are written to between the two sessions; the stub hosts'
        // are recorded.
        uint64_t const slack = Kind() == HostKind::Linux ? was.blocks / 100 : 0;
        EXPECT_LE(is.blocksFree, was.blocksFree + slack);
        EXPECT_GE(is.blocksFree + slack, was.blocksFree);
        EXPECT_LE(is.blocksUsed, was.blocksUsed + slack);
        EXPECT_GE(is.blocksUsed + slack, was.blocksUsed);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryHostKindAndStartFiles, StartFilesSessionTest,
                         ::testing::Values(StartFilesParam{HostKind::Linux, StartFilesCases[0]},
                                           StartFilesParam{HostKind::Linux, StartFilesCases[1]},
                                           StartFilesParam{HostKind::Solaris, StartFilesCases[0]},
                                           StartFilesParam{HostKind::Solaris, StartFilesCases[1]},
                                           StartFilesParam{HostKind::HpUx, StartFilesCases[0]},
                                           StartFilesParam{HostKind::HpUx, StartFilesCases[1]},
                                           StartFilesParam{HostKind::HpUx, StartFilesCases[2]},
                                           StartFilesParam{HostKind::HpUx, StartFilesCases[3]},
                                           StartFilesParam{HostKind::HpUx, StartFilesCases[4]},
                                           StartFilesParam{HostKind::HpUx, StartFilesCases[5]}),
                         [](::testing::TestParamInfo<StartFilesParam> const& info) {
                             return HostName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
} // namespace Qorva::Test
