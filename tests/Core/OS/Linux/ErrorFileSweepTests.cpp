// The error files of logins that are gone, removed by the next login's sweep, in each POSIX shell
// a session runs in, with a /tmp of the test's own: which files go and which stay. And the set-up
// on a /tmp that cannot take a file: the shell's own words come back, the commands still run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/OS/Linux/ErrorFileSweep.h"
#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/RemoteShellCommand.h"
#include "Core/OS/Linux/RemoteShellOutcome.h"
#include "Core/Strings/String.h"
#include "Support/CapturingTrace.h"
#include "Support/HostTmp.h"
#include "Support/LoopLeftovers.h"
#include "Support/PtyProcess.h"
#include "Support/RecordedTerminal.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using namespace std::chrono_literals;
using Qorva::Test::HostTmp;
using Qorva::Test::OutcomeOwner;
using Qorva::Test::PtyProcess;
using Qorva::Test::TextOrNull;

// The session shells: bash (Linux, Solaris), and the POSIX shells an HP-UX session may run in.
std::vector<std::string> const Shells[] = {
    {"bash", "--norc", "-i"}, {"dash", "-i"}, {"ksh93", "-i"}, {"mksh", "-i"}};

std::string ShellName(::testing::TestParamInfo<std::vector<std::string>> const& info)
{
    return info.param[0];
}

// This machine's PID namespace, as the shells on the host's /tmp run in it: its number.
std::string OwnNamespace()
{
    std::error_code error;
    std::string const link = std::filesystem::read_symlink("/proc/self/ns/pid", error).string();
    size_t const open = link.find('[');
    return open == std::string::npos ? std::string() : link.substr(open + 1, link.size() - open - 2);
}

// A process id that no process has: a child's, once it was reaped.
pid_t GonePid()
{
    pid_t const pid = Qorva::Test::SpawnProcess({"true"}, -1, -1, -1);
    Qorva::Test::WaitForExit(pid, 30s);
    return pid;
}

class ErrorFileSweepTest : public ::testing::TestWithParam<std::vector<std::string>>
{
protected:
    // The session shell on a terminal, its /tmp the test's folder (`prefix` runs before it, in
    // the host's mount namespace).
    void Start(std::vector<std::string> prefix = {})
    {
        prefix.insert(prefix.end(), GetParam().begin(), GetParam().end());
        _terminal = std::make_unique<PtyProcess>(_tmp.Wrap(prefix));
        _terminal->Write("echo READY-$((6*7))\n");
        _terminal->ReadUntil("READY-42", 30s);
    }

    std::vector<std::string> Run(std::string const& command)
    {
        RemoteShellCommand shell(_terminal->MasterFd(), _terminal->MasterFd(), &_owner);
        EXPECT_EQ(shell.Script(String(command), 30, readresponse_default), 0) << command.substr(0, 60);
        std::vector<std::string> lines;
        String line;
        while (shell.GetNextLine(line))
            lines.push_back(TextOrNull(line));
        return lines;
    }

    std::set<std::string> Left() const
    {
        std::set<std::string> names;
        for (std::string const& name : _tmp.CollectorFiles())
            names.insert(name);
        return names;
    }

    void Make(std::string const& name) const { Qorva::Test::WriteWholeFile(_tmp.Folder() + "/" + name, ""); }

    Qorva::Test::ScopedStaticState _state;
    HostTmp _tmp;
    std::unique_ptr<PtyProcess> _terminal;
    OutcomeOwner _owner;
};

// Each file as the sweep of a login in the same PID namespace judges it: only the files of this
// user's logins that are gone go; a living shell's, another namespace's, another user's and any
// name or kind not of the program's stay.
TEST_P(ErrorFileSweepTest, OnlyTheFilesOfThisUsersGoneLoginsGo)
{
    Start();
    ASSERT_EQ(Run(RemoteShell::OutcomeSetupCommand() + "; " + RemoteShellOutcome::Definitions),
              std::vector<std::string>{});
    _owner.carries = true;
    std::vector<std::string> const own = Run("echo \"$ostivErr\"");
    ASSERT_EQ(own.size(), 1u);
    std::string const ns = "." + OwnNamespace();
    ASSERT_NE(ns, ".");
    // Its own name: pid, token, namespace.
    EXPECT_EQ(own[0].rfind("/tmp/ostiv.err." + std::to_string(_terminal->Pid()) + ".", 0), 0u) << own[0];
    EXPECT_EQ(own[0].size(), ("/tmp/ostiv.err." + std::to_string(_terminal->Pid()) + ".").size() +
                                 RemoteShell::TokenLength + ns.size())
        << own[0];
    EXPECT_TRUE(own[0].ends_with(ns)) << own[0];

    std::string const token = "0123456789abcdef";
    std::string const gone = std::to_string(GonePid());
    pid_t const sleeper = Qorva::Test::SpawnProcess({"sleep", "600"}, -1, -1, -1);
    // A shell that waits by itself (no child to outlive it): on a FIFO nobody writes to.
    Qorva::Test::TemporaryDirectory fifoFolder("sweep-fifo");
    std::string const fifo = fifoFolder.File("never-written");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t const shell = Qorva::Test::SpawnProcess({"sh", "-c", "read x <\"$0\"", fifo}, -1, -1, -1);
    std::unique_ptr<pid_t const[], void (*)(pid_t const*)> const children(new pid_t[2]{sleeper, shell}, [](pid_t const* pids) {
        for (int i = 0; i < 2; ++i)
            Qorva::Test::StopProcess(pids[i], SIGKILL, 10s);
        delete[] pids;
    });
    ASSERT_TRUE(Qorva::Test::Eventually([&] {
        return Qorva::Test::ReadIfPresent("/proc/" + std::to_string(shell) + "/comm") == "sh\n";
    }, 30s));

    struct Case
    {
        std::string name;
        bool goes;
        // Made as another user's, or as a folder or a link rather than a file.
        enum { File, OtherUser, Folder, Link } kind = File;
    } const cases[] = {
        {"ostiv.err." + gone + "." + token + ns, true},
        {"ostiv.err." + gone + ns, true},
        {"ostiv.err." + std::to_string(sleeper) + "." + token + ns, true},
        {"ostiv.err." + std::to_string(shell) + "." + token + ns, false},
        {"ostiv.err." + gone + "." + token + ".1" + ns, false},
        {"ostiv.err." + gone + "." + token, false},
        {"ostiv.err." + gone, false},
        {"ostiv.err." + gone + "." + token + ".4026531999", false},
        {"ostiv.err." + gone + ".a123456789abcdef" + ns, false, Case::OtherUser},
        {"ostiv.err." + gone + ".0123456789abcde" + ns, false},
        {"ostiv.err." + gone + ".0123456789ABCDEF" + ns, false},
        {"ostiv.err.0" + gone + "." + token + ns, false},
        {"ostiv.err.0." + token + ns, false},
        {"ostiv.err.x" + gone + "." + token + ns, false},
        {"ostiv.err..x" + token + ns, false},
        {"ostiv.err." + gone + ".f123456789abcdef" + ns, false, Case::Link},
        {"ostiv.err." + gone + ".e123456789abcdef" + ns, false, Case::Folder},
        {"ostiv.disk." + gone + "." + token + ns, false},
    };
    std::string const linkTarget = _tmp.Folder() + "/ostiv.target";
    Make("ostiv.target");
    for (Case const& c : cases) {
        std::string const path = _tmp.Folder() + "/" + c.name;
        switch (c.kind) {
        case Case::File: Make(c.name); break;
        case Case::OtherUser:
            Make(c.name);
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << path;
            break;
        case Case::Folder: ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path; break;
        case Case::Link: ASSERT_EQ(symlink(linkTarget.c_str(), path.c_str()), 0) << path; break;
        }
    }
    EXPECT_EQ(Run(ErrorFileSweep::Command()), std::vector<std::string>{});
    std::set<std::string> const left = Left();
    for (Case const& c : cases)
        EXPECT_EQ(left.count(c.name) == 0, c.goes) << c.name;
    EXPECT_EQ(left.count(own[0].substr(5)), 1u) << "the sweeping login's own file";
    EXPECT_EQ(left.count("ostiv.target"), 1u);
    // The sweep leaves nothing of its own in the session.
    EXPECT_EQ(Run("echo \"${ostivF-unset}${ostivP-unset}${ostivC-unset}\""), std::vector<std::string>{"unsetunsetunset"});
    EXPECT_TRUE(_owner.codes.empty());
}

// Where the host names no PID namespace (Solaris, HP-UX), the process id alone tells; where it
// has them but cannot name the login's, nothing is judged.
TEST_P(ErrorFileSweepTest, WithoutANamespaceThePidAloneTellsAndAnUnknownOneTouchesNothing)
{
    Start();
    ASSERT_EQ(Run(RemoteShell::OutcomeSetupCommand() + "; " + RemoteShellOutcome::Definitions),
              std::vector<std::string>{});
    _owner.carries = true;
    std::string const gone = std::to_string(GonePid());
    std::string const token = "0123456789abcdef";
    std::string const withNs = "ostiv.err." + gone + "." + token + "." + OwnNamespace();
    struct Case
    {
        char const* probe;
        std::set<std::string> goes;
    } const cases[] = {
        {"ostivNs=", {"ostiv.err." + gone + "." + token, "ostiv.err." + gone}},
        {"ostivNs=-", {}},
    };
    for (Case const& c : cases) {
        std::set<std::string> const made = {"ostiv.err." + gone + "." + token, "ostiv.err." + gone, withNs};
        for (std::string const& name : made)
            Make(name);
        EXPECT_EQ(Run(std::string(c.probe) + "; " + ErrorFileSweep::Command()), std::vector<std::string>{});
        std::set<std::string> const left = Left();
        for (std::string const& name : made) {
            EXPECT_EQ(left.count(name) == 0, c.goes.count(name) == 1) << c.probe << ": " << name;
            std::filesystem::remove(_tmp.Folder() + "/" + name);
        }
    }
}

// The files of sampling loops, as the sweep of a new login judges them against the lease, in each
// session shell: those of ended loops go, everything a live loop still writes and anything not
// an ended loop's own stays. Where the age cannot be told (no outcome file of the login's own to
// name the reference after, no awk to give the time), nothing goes; nothing is printed, nothing
// of the sweep stays in the session or in /tmp.
TEST_P(ErrorFileSweepTest, TheLoopFilesOfEndedLoopsGoAndNothingElse)
{
    Start();
    ASSERT_EQ(Run(RemoteShell::OutcomeSetupCommand() + "; " + RemoteShellOutcome::Definitions),
              std::vector<std::string>{});
    _owner.carries = true;
    std::string const own = Run("echo \"$ostivErr\"").at(0).substr(5);
    struct Case
    {
        char const* name;
        // Run before the sweep, in a subshell with it.
        char const* before;
        bool sweeps;
    } const cases[] = {
        {"a login with its outcome file", ":", true},
        {"a login without one", "ostivErr=/dev/null", false},
        {"a host without awk", "PATH=/nonexistent", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Qorva::Test::PlantLoopLeftovers(_tmp.Folder()));
        EXPECT_EQ(Run(std::string("( ") + c.before + "; " + ErrorFileSweep::LoopFilesCommand(240) + " )"),
                  std::vector<std::string>{});
        if (c.sweeps) {
            EXPECT_EQ(Qorva::Test::LoopLeftoverFaults(_tmp.Folder()), std::vector<std::string>{});
        } else {
            for (Qorva::Test::LoopLeftover const& file : Qorva::Test::LoopLeftovers())
                EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(_tmp.Folder() + "/" + file.name)))
                    << file.name;
        }
        Qorva::Test::RemoveLoopLeftovers(_tmp.Folder());
        EXPECT_EQ(Left(), std::set<std::string>{own}) << "only the login's own outcome file";
    }
    EXPECT_EQ(Run(ErrorFileSweep::LoopFilesCommand(240) + "; echo \"${ostivS-unset}${ostivG-unset}${TZ-unset}\""),
              std::vector<std::string>{"unsetunsetunset"});
    EXPECT_TRUE(_owner.codes.empty());
}

// A /tmp without a free inode: the set-up says so in the shell's own words, its file is none, and
// each command's status still comes back.
TEST_P(ErrorFileSweepTest, ASetUpThatCannotMakeItsFileSaysWhyAndTheCommandsStillRun)
{
    Start({"sh", "-c", "/bin/mount -t tmpfs -o size=64k,nr_inodes=1,mode=1777 ostiv-test-full /tmp && exec \"$@\"",
           "sh"});
    std::vector<std::string> const lines =
        Run(RemoteShell::OutcomeSetupCommand() + "; " + RemoteShellOutcome::Definitions);
    std::string words;
    ASSERT_TRUE(ErrorFileSweep::ReadRefusal(lines, words)) << ::testing::PrintToString(lines);
    EXPECT_NE(words.find("/tmp/ostiv.err." + std::to_string(_terminal->Pid()) + "."), std::string::npos) << words;
    EXPECT_NE(words.find("No space left on device"), std::string::npos) << words;
    EXPECT_EQ(Run("echo \"$ostivErr\""), std::vector<std::string>{"/dev/null"});
    _owner.carries = true;
    RemoteShellCommand command(_terminal->MasterFd(), _terminal->MasterFd(), &_owner);
    ASSERT_EQ(command.Script(String("echo out; false"), 30, readresponse_default), 0);
    EXPECT_TRUE(command.LastOutcome().known);
    EXPECT_EQ(command.LastOutcome().status, 1);
    EXPECT_EQ(Run(ErrorFileSweep::Command()), std::vector<std::string>{});
    EXPECT_TRUE(_owner.codes.empty());
}

INSTANTIATE_TEST_SUITE_P(SessionShells, ErrorFileSweepTest, ::testing::ValuesIn(Shells), ShellName);

TEST(ErrorFileSweep, TheRefusalIsTheTaggedLineAndWhatFollowsIt)
{
    struct Case
    {
        std::vector<std::string> lines;
        bool refused;
        std::string words;
    } const cases[] = {
        {{}, false, ""},
        {{"some warning of a start-up file"}, false, ""},
        {{"ostivErr refused: bash: /tmp/ostiv.err.7.x: No space left on device"},
         true,
         "bash: /tmp/ostiv.err.7.x: No space left on device"},
        {{"ostivErr refused: sh: 1: cannot create /tmp/ostiv.err.7.x", "Read-only file system"},
         true,
         "sh: 1: cannot create /tmp/ostiv.err.7.x; Read-only file system"},
        {{"ostivErr refused: "}, true, ""},
    };
    for (Case const& c : cases) {
        std::string words = "stale";
        EXPECT_EQ(ErrorFileSweep::ReadRefusal(c.lines, words), c.refused) << ::testing::PrintToString(c.lines);
        EXPECT_EQ(words, c.words) << ::testing::PrintToString(c.lines);
    }
}

} // namespace
} // namespace Qorva
