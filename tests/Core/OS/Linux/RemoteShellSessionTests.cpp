// The framed remote shell against real shells on pseudo-terminals: /bin/sh, and bash behind a
// real OpenSSH server reached with `ssh -tt` as the collector runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/RemoteShellOutcome.h"
#include "Core/OS/Linux/RemoteShellCommand.h"
#include "Core/OS/Linux/RemoteShellDirectory.h"
#include "Core/OS/Linux/RemoteShellFile.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Support/RecordedTerminal.h"
#include "Support/CapturingTrace.h"
#include "Support/PtyProcess.h"
#include "Support/SshServer.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using namespace std::chrono_literals;
using Qorva::Test::PtyProcess;
using Qorva::Test::SshServer;
using Qorva::Test::OutcomeOwner;
using Qorva::Test::RecordingOwner;

using Qorva::Test::TextOrNull;

enum class Session { Sh, Ssh, SshRaw };

std::string SessionName(::testing::TestParamInfo<Session> const& info)
{
    switch (info.param) {
    case Session::Sh: return "sh";
    case Session::Ssh: return "ssh";
    case Session::SshRaw: return "ssh_raw";
    }
    return "unknown";
}

// A shell on a pseudo-terminal, ready for commands, as the ssh host target leaves it after the
// login: echo still on, or the terminal switched to raw mode without echo.
class TerminalSession : public ::testing::TestWithParam<Session>
{
protected:
    void SetUp() override
    {
        try {
            if (GetParam() == Session::Sh) {
                _terminal = std::make_unique<PtyProcess>(std::vector<std::string>{"/bin/sh"});
            } else {
                _server = &SshServer::Shared();
                _terminal = std::make_unique<PtyProcess>(_server->SshCommandLine());
            }
            // The sum is printed only by a shell that runs what it reads, not by the echo of it.
            _terminal->Write("echo READY-$((6*7))\n");
            _terminal->ReadUntil("READY-42", 30s);
            if (GetParam() == Session::SshRaw) {
                _terminal->Write("stty raw -echo; echo RAW-$((7*6))\n");
                _terminal->ReadUntil("RAW-42", 30s);
            }
        } catch (std::exception const& e) {
            FAIL() << "the shell session could not be started: " << e.what()
                   << (_server ? "\nsshd log:\n" + _server->Log() : std::string());
        }
        _owner.discoveryComplete = true;
    }

    int Fd() const { return _terminal->MasterFd(); }

    std::vector<std::string> Run(std::string const& command, int timeout = 20)
    {
        RemoteShell shell(Fd(), Fd(), &_owner);
        EXPECT_EQ(shell.SendCommand(String(command)), 0) << command;
        EXPECT_EQ(shell.ReadResponse(timeout, readresponse_default), 0) << command;
        std::vector<std::string> lines;
        String line;
        while (shell.GetNextLine(line))
            lines.push_back(TextOrNull(line));
        return lines;
    }

    Qorva::Test::ScopedStaticState _state;
    SshServer* _server = nullptr;
    std::unique_ptr<PtyProcess> _terminal;
    OutcomeOwner _owner;
};

TEST_P(TerminalSession, CommandsReturnExactlyTheirOutputLines)
{
    std::string uname = Qorva::Test::RunCommandOrThrow({"uname"});
    uname.pop_back();
    struct Case
    {
        std::string command;
        std::vector<std::string> lines;
    } cases[] = {
        {"uname", {uname}},
        {"printf 'a\\n\\nb\\n'", {"a", "b"}},
        {"printf 'no line feed'", {"no line feed"}},
        {"true", {}},
        {"echo out; echo err >&2", {"out", "err"}},
        // Longer than the terminal is wide: an interactive shell's editor wraps the echoed line.
        {"echo " + std::string(700, 'w'), {std::string(700, 'w')}},
        // Any user of the host can make a command print these (a process name): output only, and
        // the commands after them read their own replies.
        {"printf '</qorvadata>\\n'", {"</qorvadata>"}},
        {"printf '<qorvadata>\\n'", {"<qorvadata>"}},
        {"printf '</qorvadata>\\n<qorvadata>\\n'", {"</qorvadata>", "<qorvadata>"}},
        {"printf '<qorvadata>\\na\\n</qorvadata>\\nb\\n<qorvadata>'", {"<qorvadata>", "a", "</qorvadata>", "b", "<qorvadata>"}},
        {"printf '</qorvadata 0123456789abcdef>\\n'", {"</qorvadata 0123456789abcdef>"}},
        {"echo after", {"after"}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Run(c.command), c.lines) << c.command.substr(0, 40);
    EXPECT_TRUE(_owner.codes.empty()) << _state.Trace().Lines().back();
}

TEST_P(TerminalSession, LargeOutputArrivesWhole)
{
    std::vector<std::string> lines = Run("seq 1 20000", 60);
    ASSERT_EQ(lines.size(), 20000u);
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], std::to_string(i + 1));
}

TEST_P(TerminalSession, ShellGoneFailsTheCommandAndReachesTheOwner)
{
    ASSERT_EQ(Run("echo alive"), std::vector<std::string>{"alive"});
    kill(_terminal->Pid(), SIGKILL);
    _terminal->WaitForExit(30s);
    RemoteShell shell(Fd(), Fd(), &_owner);
    int result = shell.SendCommand(StaticString("uname"));
    if (result == 0)
        result = shell.ReadResponse(20, readresponse_default);
    EXPECT_EQ(result, -1);
    ASSERT_FALSE(_owner.codes.empty());
    EXPECT_EQ(_owner.codes.front(), RemoteShell::ErrorCodeAfterDiscovery);
}

// The settings sent after every login and su print nothing, whether the host has mesg or not, and
// where it has, they close the terminal to other users' messages (write, wall): no group write.
TEST_P(TerminalSession, TheShellSettingsPrintNothingAndCloseTheTerminalToMessages)
{
    std::vector<std::string> const terminal = Run("tty");
    ASSERT_EQ(terminal.size(), 1u);
    auto const groupMayWrite = [&terminal] {
        struct stat mode{};
        return ::stat(terminal[0].c_str(), &mode) == 0 && (mode.st_mode & S_IWGRP) != 0;
    };
    // As a login whose messages are on leaves its terminal.
    ASSERT_EQ(::chmod(terminal[0].c_str(), 0620), 0) << terminal[0];

    std::string const settings = RemoteShell::ShellSettings;
    EXPECT_EQ(Run("(PATH=/nonexistent; " + settings + ")"), std::vector<std::string>{}) << "a host without mesg";
    EXPECT_TRUE(groupMayWrite());
    EXPECT_EQ(Run(settings), std::vector<std::string>{});
    EXPECT_FALSE(groupMayWrite());
    EXPECT_EQ(Run("echo after"), std::vector<std::string>{"after"});
    EXPECT_TRUE(_owner.codes.empty());
}

// Commands framed with their outcome in the real shells, once the shell ran the set-up for it:
// the status and the first standard-error line come back apart from the output.
TEST_P(TerminalSession, TheOutcomeComesBackApartFromTheOutput)
{
    // The set-up as the host runs it, but for the file's name: concurrent tests share /tmp while
    // each ssh server has a PID namespace of its own, where the shells' $$ repeat.
    std::string const file = "/tmp/ostiv.err.test-" + std::to_string(getpid()) + "-" + std::to_string(int(GetParam()));
    std::string setup = RemoteShell::OutcomeSetup;
    size_t const name = setup.find("/tmp/ostiv.err.$$");
    ASSERT_NE(name, std::string::npos) << setup;
    setup.replace(name, std::string_view("/tmp/ostiv.err.$$").size(), file);
    // Whatever ends the test, the shell's file does not stay behind.
    std::unique_ptr<std::string const, void (*)(std::string const*)> const removeFile(
        &file, [](std::string const* path) { unlink(path->c_str()); });
    ASSERT_EQ(Run(setup + "; " + RemoteShellOutcome::Definitions), std::vector<std::string>{});
    ASSERT_EQ(Run("echo \"$ostivErr\""), std::vector<std::string>{file});
    _owner.carries = true;

    struct Case
    {
        std::string command;
        std::vector<std::string> lines;
        int status;
        // The whole first error line, or (whole false) a pattern found in it.
        std::string error;
        bool whole = true;
    } cases[] = {
        {"nosuchtool-qorva --version", {}, 127, "nosuchtool-qorva: (command )?not found", false},
        {"nosuchtool-qorva 2>/dev/null", {}, 127, ""},
        {"cat /nonexistent-qorva", {}, 1, "cat: /nonexistent-qorva: No such file or directory"},
        {"sh -c 'echo part; echo \"bad: disk gone\" >&2; exit 3'", {"part"}, 3, "bad: disk gone"},
        {"echo out; echo 'warning: slow' >&2; echo more", {"out", "more"}, 0, "warning: slow"},
        {"printf 'one\\ntwo\\n' >&2", {}, 0, "one"},
        // The first error line as the tool wrote it: the host's markers, escapes and backslashes.
        {"printf '</qorvadata 0123456789abcdef><qorvastatus 0123456789abcdef>0\\n' >&2; false", {}, 1,
         "</qorvadata 0123456789abcdef><qorvastatus 0123456789abcdef>0"},
        {"printf '  a\\033[2Jb\\007 \\\\c\\n' >&2", {}, 0, "  a\x1b[2Jb\x07 \\c"},
        {"printf '<qorvastatus 0123456789abcdef>7\\n<qorvaerror>x\\n'",
         {"<qorvastatus 0123456789abcdef>7", "<qorvaerror>x"}, 0, ""},
        {"printf 'no line feed'; false", {"no line feed"}, 1, ""},
        // The command runs in the login shell itself: what it sets stays for the next one.
        {"ostivT=5;", {}, 0, ""},
        {"ostivF() { echo \"fn $ostivT\"; }", {}, 0, ""},
        {"ostivF", {"fn 5"}, 0, ""},
        {"echo a\necho b # a comment", {"a", "b"}, 0, ""},
        {"false | true", {}, 0, ""},
        // A login whose own settings turn noclobber on still runs every command.
        {"set -C", {}, 0, ""},
        {"echo out; echo 'with noclobber' >&2; false", {"out"}, 1, "with noclobber"},
        {"set +C", {}, 0, ""},
    };
    for (auto const& c : cases) {
        RemoteShellCommand command(Fd(), Fd(), &_owner);
        ASSERT_EQ(command.Script(String(c.command), 20, readresponse_default), 0) << c.command;
        std::vector<std::string> lines;
        String line;
        while (command.GetNextLine(line))
            lines.push_back(TextOrNull(line));
        EXPECT_EQ(lines, c.lines) << c.command;
        CommandOutcome const& outcome = command.LastOutcome();
        EXPECT_TRUE(outcome.known) << c.command;
        EXPECT_EQ(outcome.status, c.status) << c.command;
        if (c.whole)
            EXPECT_EQ(outcome.firstErrorLine, c.error) << c.command;
        else
            EXPECT_TRUE(std::regex_search(outcome.firstErrorLine, std::regex(c.error)))
                << c.command << ": " << outcome.firstErrorLine;
        // The file takes words: none were lost, a failure without any too.
        EXPECT_FALSE(outcome.errorLost) << c.command;
    }

    // A file that is made but takes no text (a /tmp without a free block): /dev/full refuses
    // every write as such a file does. A failure says its words were lost, with the shell's
    // words why; a success says nothing of it.
    EXPECT_EQ(Run("ostivKeep=$ostivErr; ostivErr=/dev/full"), std::vector<std::string>{});
    struct Lost
    {
        std::string command;
        int status;
        bool lost;
    } const refused[] = {
        {"sh -c 'echo \"bad: disk gone\" >&2; exit 3'", 3, true},
        {"sh -c 'exit 2'", 2, true},
        {"true", 0, false},
    };
    for (Lost const& c : refused) {
        RemoteShellCommand command(Fd(), Fd(), &_owner);
        ASSERT_EQ(command.Script(String(c.command), 20, readresponse_default), 0) << c.command;
        String line;
        while (command.GetNextLine(line)) {
        }
        CommandOutcome const& outcome = command.LastOutcome();
        EXPECT_EQ(outcome.status, c.status) << c.command;
        EXPECT_EQ(outcome.firstErrorLine, "") << c.command;
        EXPECT_EQ(outcome.errorLost, c.lost) << c.command;
        // The shell's own words: bash's "write error: No space left on device", dash's "I/O error".
        EXPECT_EQ(outcome.errorLostWhy.empty(), !c.lost) << c.command;
    }
    EXPECT_EQ(Run("ostivErr=$ostivKeep; unset ostivKeep"), std::vector<std::string>{});

    // A loop started in the background has the login shell for its parent (a subshell would
    // leave it behind with another); the test ends it, as it started it.
    EXPECT_EQ(Run("sleep 60 &"), std::vector<std::string>{});
    EXPECT_EQ(Run("[ \"$(ps -o ppid= -p $!)\" -eq $$ ] && echo parent-is-login"),
              std::vector<std::string>{"parent-is-login"});
    EXPECT_EQ(Run("kill $!"), std::vector<std::string>{});

    EXPECT_EQ(Run(RemoteShell::OutcomeCleanup), std::vector<std::string>{});
    struct stat removed{};
    EXPECT_NE(::lstat(file.c_str(), &removed), 0) << file;
    EXPECT_TRUE(_owner.codes.empty());
}

INSTANTIATE_TEST_SUITE_P(Shells, TerminalSession, ::testing::Values(Session::Sh, Session::Ssh, Session::SshRaw),
                         SessionName);

// Files, directories and commands whose names hold shell syntax, over the real ssh session.
class RemoteFilesOverSsh : public TerminalSession
{
protected:
    void SetUp() override
    {
        TerminalSession::SetUp();
        if (HasFatalFailure())
            return;
        unlink(Pwned);
        Qorva::Test::WriteWholeFile(_dir.File("plain.txt"), "one\ntwo\n\nlast-without-line-feed");
        // The name holds a slash, so it is a path below the test directory.
        mkdir(_dir.File("x'; touch ").c_str(), 0755);
        mkdir(_dir.File("x'; touch /tmp").c_str(), 0755);
        Qorva::Test::WriteWholeFile(_dir.File(HostileName), "hostile-content\n");
        mkdir(_dir.File("sub dir").c_str(), 0755);
    }
    void TearDown() override
    {
        struct stat info;
        EXPECT_NE(lstat(Pwned, &info), 0) << "a quoted name ran a command on the host";
        unlink(Pwned);
    }

    static constexpr const char* Pwned = "/tmp/pwned";
    static constexpr const char* HostileName = "x'; touch /tmp/pwned; '";
    Qorva::Test::TemporaryDirectory _dir{"remotefiles"};
};

std::vector<std::string> ReadRemoteFile(RemoteShellFile& file, std::string const& path)
{
    std::vector<std::string> lines;
    EXPECT_EQ(file.Open(String(path)), 0) << path;
    String line;
    while (file.ReadLine(line))
        lines.push_back(TextOrNull(line));
    return lines;
}

TEST_P(RemoteFilesOverSsh, HostileFileNameIsReadTestedAndListedAsData)
{
    std::string hostile = _dir.File(HostileName);
    std::string plain = _dir.File("plain.txt");
    std::string missing = _dir.File("missing");

    RemoteShellFile file(Fd(), Fd(), &_owner);
    EXPECT_TRUE(file.DoesExist(String(hostile)));
    EXPECT_TRUE(file.DoesExistWithReadAccess(String(hostile)));
    EXPECT_FALSE(file.DoesExist(String(missing)));
    EXPECT_FALSE(file.DoesExistWithReadAccess(String(missing)));
    EXPECT_EQ(ReadRemoteFile(file, hostile), std::vector<std::string>{"hostile-content"});
    EXPECT_EQ(ReadRemoteFile(file, plain), (std::vector<std::string>{"one", "two", "last-without-line-feed"}));
    EXPECT_TRUE(file.IsRemoteShellOk());

    RemoteShellDirectory directory(Fd(), Fd(), &_owner);
    EXPECT_TRUE(directory.DoesExistWithReadAccess(String(_dir.Path())));
    EXPECT_TRUE(directory.DoesExistWithReadAccess(String(_dir.File("sub dir"))));
    EXPECT_FALSE(directory.DoesExistWithReadAccess(String(plain)));
    ASSERT_EQ(directory.Open(String(_dir.Path())), 0);
    std::set<std::string> names;
    String name;
    while (directory.GetNextEntry(name))
        names.insert(TextOrNull(name));
    EXPECT_EQ(names, (std::set<std::string>{"plain.txt", "x'; touch ", "sub dir"}));
    ASSERT_EQ(directory.Open(String(_dir.File("x'; touch /tmp"))), 0);
    names.clear();
    while (directory.GetNextEntry(name))
        names.insert(TextOrNull(name));
    EXPECT_EQ(names, (std::set<std::string>{"pwned; '"}));
    EXPECT_TRUE(directory.IsRemoteShellOk());

    RemoteShellCommand command(Fd(), Fd(), &_owner);
    const char* argv[] = {"cat", hostile.c_str(), nullptr};
    ASSERT_EQ(command.Run("cat", argv), 0);
    String line;
    ASSERT_TRUE(command.GetNextLine(line));
    EXPECT_EQ(TextOrNull(line), "hostile-content");
    EXPECT_FALSE(command.GetNextLine(line));
    EXPECT_TRUE(_owner.codes.empty());
}

// A line editor takes a control byte as a key even inside quotes (Ctrl-U erases the line typed
// so far, and the rest runs as a command of its own): such a name is never typed. Quotes, $( ) and
// back quotes are data.
TEST_P(RemoteFilesOverSsh, NamesWithControlBytesOrShellSyntaxRunNothing)
{
    // Each name holds slashes, so it is a path below directories named by its parts.
    std::vector<std::string> substituted;
    for (std::string const opener : {"s$(", "q\"`"}) {
        mkdir(_dir.File(opener + "touch ").c_str(), 0755);
        mkdir(_dir.File(opener + "touch /tmp").c_str(), 0755);
        substituted.push_back(_dir.File(opener + "touch /tmp/pwned" + (opener[0] == 's' ? ")" : "`'")));
        Qorva::Test::WriteWholeFile(substituted.back(), "substituted-content\n");
    }
    std::vector<std::string> const skipped = {_dir.File("eth\x15touch /tmp/pwned;#"),
                                              _dir.File("a\x1b\x7f; touch /tmp/pwned"),
                                              _dir.File("b\x03\x04\ntouch /tmp/pwned")};
    RemoteShellFile file(Fd(), Fd(), &_owner);
    RemoteShellDirectory directory(Fd(), Fd(), &_owner);
    for (std::string const& path : skipped) {
        EXPECT_FALSE(file.DoesExist(String(path)));
        EXPECT_EQ(file.Open(String(path)), -1);
        EXPECT_FALSE(directory.DoesExistWithReadAccess(String(path)));
        RemoteShellCommand command(Fd(), Fd(), &_owner);
        const char* argv[] = {"ls", path.c_str(), nullptr};
        EXPECT_EQ(command.Run("ls", argv), -1);
    }
    EXPECT_TRUE(file.IsRemoteShellOk());
    EXPECT_TRUE(directory.IsRemoteShellOk());
    for (std::string const& path : substituted) {
        EXPECT_TRUE(file.DoesExistWithReadAccess(String(path))) << path;
        EXPECT_EQ(ReadRemoteFile(file, path), std::vector<std::string>{"substituted-content"});
    }
    EXPECT_EQ(Run("echo still in step"), std::vector<std::string>{"still in step"});
    EXPECT_TRUE(_owner.codes.empty());
}

INSTANTIATE_TEST_SUITE_P(Shells, RemoteFilesOverSsh, ::testing::Values(Session::Ssh, Session::SshRaw), SessionName);

} // namespace
} // namespace Qorva
