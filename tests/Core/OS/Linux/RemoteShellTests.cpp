#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/RemoteShellCommand.h"
#include "Core/OS/Linux/RemoteShellDirectory.h"
#include "Core/OS/Linux/RemoteShellFile.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Support/RecordedTerminal.h"
#include "Support/CapturingTrace.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using Qorva::Test::AnyLineContains;
using Qorva::Test::PeerStep;
using Qorva::Test::RecordedTerminal;
using Qorva::Test::RecordingOwner;
using Qorva::Test::ScopedStaticState;

constexpr int AfterDiscovery = 0x400007D2;
constexpr int BeforeDiscovery = 0x200007D2;

using Qorva::Test::TextOrNull;

std::string Framed(std::string const& command)
{
    return "echo \"<qorvadata>\"; " + command + "; echo \"</qorvadata>\";\n";
}

std::vector<std::string> Lines(RemoteShell& shell)
{
    std::vector<std::string> lines;
    String line;
    while (shell.GetNextLine(line))
        lines.push_back(TextOrNull(line));
    return lines;
}

class RemoteShellFixture : public ::testing::Test
{
protected:
    RecordingOwner _owner;
    RecordedTerminal _peer;
    ScopedStaticState _state;
};

// Replies as a terminal delivers them: with the echo of the typed line while echo is still on,
// CR LF line ends, the escapes and prompt of an interactive bash, and what an earlier command
// left behind.
struct ReplyCase
{
    const char* name;
    std::string reply;
    std::vector<std::string> lines;
    // An earlier reply's end marker that arrives in a read of its own is a malformed reply.
    bool splittable = true;
};

const std::string Uname = "uname";
const std::vector<ReplyCase> ReplyCases = {
    {"plain reply with CR LF and a prompt", "<qorvadata>\r\nLinux\r\n</qorvadata>\r\n[root@h ~]# ", {"Linux"}},
    {"echo of the typed command before the output",
     Framed(Uname) + "\r<qorvadata>\r\nLinux\r\n</qorvadata>\r\n", {"Linux"}},
    {"interactive bash escapes around the reply",
     "\x1b[?2004l\r" + Framed(Uname) + "\r\x1b[?2004l\r<qorvadata>\r\nLinux\r\n</qorvadata>\r\n\x1b[?2004h[root@h ~]# ",
     {"Linux"}},
    {"echo wrapped by the line editor between quote and marker",
     "echo \"<qorvadata>\"; uname; echo \" \r</qorvadata>\";\r\n<qorvadata>\r\nLinux\r\n</qorvadata>\r\n", {"Linux"}},
    {"blank lines are not delivered", "<qorvadata>\n\na\n\n\nb\n\n</qorvadata>\n", {"a", "b"}},
    {"last line without a line feed", "<qorvadata>\nfirst\nlast</qorvadata>\n", {"first", "last"}},
    {"empty output", "<qorvadata>\n</qorvadata>\n$ ", {}},
    {"backspaces are dropped", "<qorvadata>\nab\b\bc\n</qorvadata>\n", {"abc"}},
    {"leftovers of an earlier reply before the markers",
     "old output\n</qorvadata>\n$ <qorvadata>\nnew\n</qorvadata>\n", {"new"}, false},
};

TEST_F(RemoteShellFixture, SendsTheFramedCommand)
{
    RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
    ASSERT_EQ(shell.SendCommand(StaticString("uname")), 0);
    EXPECT_EQ(_peer.Commands(), "echo \"<qorvadata>\"; uname; echo \"</qorvadata>\";\n");
    EXPECT_EQ(TextOrNull(shell.GetCommand()), Framed("uname"));
    ASSERT_EQ(shell.SendCommandNoWrapper(StaticString("raw text")), 0);
    EXPECT_EQ(_peer.Commands(), Framed("uname") + "raw text");
}

TEST_F(RemoteShellFixture, DeliversExactlyTheOutputLines)
{
    for (ReplyCase const& c : ReplyCases) {
        RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
        _peer.Play({PeerStep::Write(c.reply)});
        ASSERT_EQ(shell.ReadResponse(5, readresponse_default), 0) << c.name;
        EXPECT_EQ(Lines(shell), c.lines) << c.name;
        String line;
        EXPECT_FALSE(shell.GetNextLine(line)) << c.name << ": the end stays the end";
        _peer.Finish();
    }
    EXPECT_TRUE(_owner.codes.empty());
}

TEST_F(RemoteShellFixture, RepliesSplitAtEveryOffsetGiveTheSameLines)
{
    for (ReplyCase const& c : ReplyCases) {
        if (!c.splittable)
            continue;
        for (size_t split = 1; split < c.reply.size(); ++split) {
            RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
            _peer.Play({PeerStep::Write(c.reply.substr(0, split)), PeerStep::Wait(2),
                        PeerStep::Write(c.reply.substr(split))});
            ASSERT_EQ(shell.ReadResponse(5, readresponse_default), 0) << c.name << " split at " << split;
            EXPECT_EQ(Lines(shell), c.lines) << c.name << " split at " << split;
            _peer.Finish();
            // Prompt bytes after the marker may still be unread; they belong to no reply.
            RemoteShell drain(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
            drain.WaitForResponse(0, StaticString(""));
        }
    }
    EXPECT_TRUE(_owner.codes.empty());
}

TEST_F(RemoteShellFixture, ReplyTricklingInByteByByte)
{
    std::string reply = Framed(Uname) + "\r<qorvadata>\r\nLinux\r\n\r\nx86_64\r\n</qorvadata>\r\n$ ";
    std::vector<PeerStep> steps;
    for (char c : reply) {
        steps.push_back(PeerStep::Write(std::string(1, c)));
        steps.push_back(PeerStep::Wait(1));
    }
    RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
    _peer.Play(steps);
    ASSERT_EQ(shell.ReadResponse(10, readresponse_default), 0);
    EXPECT_EQ(Lines(shell), (std::vector<std::string>{"Linux", "x86_64"}));
}

TEST_F(RemoteShellFixture, LargeReplyIsDeliveredWhole)
{
    std::string reply = "<qorvadata>\r\n";
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        reply += "/dev/sd" + std::to_string(i) + "\r\n";
    reply += "</qorvadata>\r\n";
    std::vector<PeerStep> steps;
    for (size_t at = 0; at < reply.size(); at += 4096)
        steps.push_back(PeerStep::Write(reply.substr(at, 4096)));
    RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
    _peer.Play(steps);
    ASSERT_EQ(shell.ReadResponse(20, readresponse_default), 0);
    std::vector<std::string> lines = Lines(shell);
    ASSERT_EQ(lines.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(lines[static_cast<size_t>(i)], "/dev/sd" + std::to_string(i));
}

// What goes wrong on the terminal, and what the owner and the trace are told.
struct FailureCase
{
    const char* name;
    std::vector<PeerStep> steps;
    bool discoveryComplete;
    bool shuttingDown;
    readresponse_option option;
    std::vector<int> codes;
    std::vector<std::string> logged;
};

TEST_F(RemoteShellFixture, FailuresReachTheOwnerWithTheCodeOfItsState)
{
    const std::string timeoutLine =
        "RemoteShell::ReadResponse() timeout.  cmd='echo \"<qorvadata>\"; uname; echo \"</qorvadata>\";";
    std::vector<FailureCase> cases = {
        {"no end marker before discovery", {PeerStep::Write("<qorvadata>\r\npartial\r\n")}, false, false,
         readresponse_default, {BeforeDiscovery},
         {timeoutLine, "server='host1' response='<qorvadata>", "[INFO ] RemoteShell::ReadResponse() buffer: <qorvadata>"}},
        {"no end marker after discovery", {PeerStep::Write("<qorvadata>\r\n")}, true, false, readresponse_default,
         {AfterDiscovery}, {timeoutLine}},
        {"only the echoed command line", {PeerStep::Write(Framed(Uname))}, false, false, readresponse_default,
         {BeforeDiscovery}, {timeoutLine}},
        {"time-out with option bit 0 is logged, not reported", {PeerStep::Write("nothing")}, false, false,
         readresponse_dont_report, {}, {timeoutLine}},
        {"time-out while shutting down is silent", {PeerStep::Write("nothing")}, true, true, readresponse_default, {},
         {}},
        {"end marker without begin marker", {PeerStep::Write("unexpected output\r\n</qorvadata>\r\n")}, false, false,
         readresponse_default, {BeforeDiscovery},
         {"RemoteShell::ReadResponse() malformed response: command='echo \"<qorvadata>\"; uname;",
          "response='unexpected output", "server='host1'"}},
        {"malformed while shutting down is still logged", {PeerStep::Write("unexpected output\n</qorvadata>\n")}, true, true,
         readresponse_default, {AfterDiscovery}, {"RemoteShell::ReadResponse() malformed response"}},
        {"terminal closed before the reply ended", {PeerStep::Write("<qorvadata>\npart"), PeerStep::Hangup()}, true,
         false, readresponse_default, {AfterDiscovery},
         {"RemoteShell::ReadResponse() connection closed server='host1'"}},
        {"terminal closed while shutting down is silent", {PeerStep::Hangup()}, true, true, readresponse_default, {},
         {}},
    };
    for (FailureCase const& c : cases) {
        RecordedTerminal peer;
        RecordingOwner owner;
        owner.discoveryComplete = c.discoveryComplete;
        owner.shuttingDown = c.shuttingDown;
        _state.Trace().Clear();

        RemoteShell shell(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
        ASSERT_EQ(shell.SendCommand(StaticString("uname")), 0) << c.name;
        peer.Play(c.steps);
        EXPECT_EQ(shell.ReadResponse(1, c.option), -1) << c.name;
        String line;
        EXPECT_FALSE(shell.GetNextLine(line)) << c.name << ": no partial output";
        EXPECT_EQ(owner.codes, c.codes) << c.name;
        Qorva::Test::SettleLog(_state.Trace());
        for (std::string const& text : c.logged)
            EXPECT_TRUE(_state.Trace().Contains(text)) << c.name << ": missing " << text;
        if (c.logged.empty()) {
            EXPECT_FALSE(_state.Trace().Contains("RemoteShell::")) << c.name;
        }
    }
}

TEST_F(RemoteShellFixture, UnusableDescriptorIsAWaitFailure)
{
    RemoteShell shell(_peer.ShellWriteDescriptor(), 999999, &_owner);
    EXPECT_EQ(shell.ReadResponse(1, readresponse_default), -1);
    EXPECT_EQ(_owner.codes, std::vector<int>{BeforeDiscovery});
    EXPECT_TRUE(AnyLineContains(_state.Trace(), "RemoteShell::ReadResponse() select error=9 server='host1'"));
}

TEST_F(RemoteShellFixture, PasswordCommandsNeverReachTheTrace)
{
    const std::string password = "S3cr3t-Pw";
    const std::string command = "echo '" + password + "' | sudo -S cat /etc/shadow";
    struct Case
    {
        const char* name;
        std::string reply;
        std::string logged;
    } cases[] = {
        {"time-out with the echoed command in the reply", Framed(command) + "\r\n<qorvadata>\r\n",
         "RemoteShell::ReadResponse() timeout.  cmd=sudo server='host1' response length="},
        {"malformed reply echoing the password", "echo '" + password + "'\r\n</qorvadata>\r\n",
         "RemoteShell::ReadResponse() malformed response: command=sudo response length="},
    };
    for (auto const& c : cases) {
        RecordedTerminal peer;
        _state.Trace().Clear();
        RemoteShell shell(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &_owner);
        ASSERT_EQ(shell.SendCommand(String(command)), 0);
        peer.Play({PeerStep::Write(c.reply)});
        EXPECT_EQ(shell.ReadResponse(1, readresponse_default), -1) << c.name;
        EXPECT_TRUE(AnyLineContains(_state.Trace(), c.logged)) << c.name;
        for (std::string const& line : _state.Trace().Lines())
            EXPECT_EQ(line.find(password), std::string::npos) << c.name << ": " << line;
    }
}

TEST_F(RemoteShellFixture, CommandLargerThanTheTerminalBufferIsWrittenWhole)
{
    // A non-blocking descriptor takes only what fits; the rest must follow as the far end reads.
    int flags = fcntl(_peer.ShellWriteDescriptor(), F_GETFL);
    ASSERT_EQ(fcntl(_peer.ShellWriteDescriptor(), F_SETFL, flags | O_NONBLOCK), 0);
    std::string command = "echo " + std::string(300000, 'z');
    std::thread reader([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        _peer.Play({PeerStep::Command()});
        _peer.Finish();
    });
    RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
    EXPECT_EQ(shell.SendCommand(String(command)), 0);
    reader.join();
    EXPECT_EQ(_peer.Commands(), Framed(command));
    EXPECT_TRUE(_owner.codes.empty());
}

TEST_F(RemoteShellFixture, SendFailureReachesTheOwnerUnlessShuttingDown)
{
    for (bool shuttingDown : {false, true}) {
        RecordedTerminal peer;
        RecordingOwner owner;
        owner.shuttingDown = shuttingDown;
        _state.Trace().Clear();
        peer.CloseCommandReader();
        RemoteShell shell(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
        // A vanished reader is EPIPE for this call, never a SIGPIPE that ends the collector.
        EXPECT_EQ(shell.SendCommand(StaticString("uname")), -1);
        EXPECT_EQ(shell.SendCommandNoWrapper(StaticString("x\n")), -1);
        bool logged = AnyLineContains(_state.Trace(), "RemoteShell::SendCommand() failed with error=32 for server 'host1'");
        EXPECT_EQ(logged, !shuttingDown);
        std::vector<int> expected;
        if (!shuttingDown)
            expected = {BeforeDiscovery, BeforeDiscovery};
        EXPECT_EQ(owner.codes, expected);
    }
}

// The su exchange: the password is typed only once the prompt has shown.
TEST_F(RemoteShellFixture, SwitchUserSendsThePasswordOnlyAfterThePrompt)
{
    const std::string password = "su-Pa55";
    struct Case
    {
        const char* name;
        std::vector<PeerStep> remote;
        bool promptSeen;
    } cases[] = {
        {"prompt", {PeerStep::Command(), PeerStep::Wait(50), PeerStep::Write("Password: ")}, true},
        {"prompt split across reads",
         {PeerStep::Command(), PeerStep::Write("su alice\r\nPass"), PeerStep::Wait(50), PeerStep::Write("word: ")},
         true},
        {"no prompt: root switches at once", {PeerStep::Command(), PeerStep::Write("[alice@h ~]$ ")}, false},
        {"no answer at all", {PeerStep::Command()}, false},
    };
    for (auto const& c : cases) {
        RecordedTerminal peer;
        RecordingOwner owner;
        _state.Trace().Clear();
        peer.Play(c.remote);
        RemoteShellCommand su(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
        int result = su.ScriptNoWapper(StaticString("su alice\n"), 2, StaticString("password"));
        EXPECT_EQ(result, c.promptSeen ? 0 : -1) << c.name;
        if (result == 0) {
            RemoteShellCommand answer(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
            EXPECT_EQ(answer.ScriptNoWapper(String(password + "\n"), 1, StaticString("")), 0) << c.name;
        }
        EXPECT_EQ(peer.Commands(), c.promptSeen ? "su alice\n" + password + "\n" : std::string("su alice\n")) << c.name;
        EXPECT_EQ(owner.codes, c.promptSeen ? std::vector<int>{} : std::vector<int>{BeforeDiscovery}) << c.name;
        if (!c.promptSeen) {
            EXPECT_TRUE(AnyLineContains(_state.Trace(),
                                        "RemoteShell::WaitForResponse() timeout waiting for 'password' server='host1'"))
                << c.name;
        }
        for (std::string const& line : _state.Trace().Lines())
            EXPECT_EQ(line.find(password), std::string::npos) << line;
    }
}

TEST_F(RemoteShellFixture, CollectingForATimeFailsOnlyWhenTheTerminalFails)
{
    RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
    _peer.Play({PeerStep::Write("anything\r\n")});
    EXPECT_EQ(shell.WaitForResponse(1, StaticString("")), 0);
    String line;
    EXPECT_FALSE(shell.GetNextLine(line)) << "collected text is never delivered as lines";
    EXPECT_TRUE(_owner.codes.empty());

    _peer.Play({PeerStep::Hangup()});
    EXPECT_EQ(shell.WaitForResponse(5, StaticString("")), -1);
    EXPECT_EQ(_owner.codes, std::vector<int>{BeforeDiscovery});
}

// The remote forms of files, directories and commands over recorded replies.
TEST_F(RemoteShellFixture, RemoteFileAnswersAndTheOkFlag)
{
    struct Case
    {
        const char* name;
        std::vector<PeerStep> remote;
        bool answer;
        bool ok;
    } cases[] = {
        {"true", {PeerStep::Command(), PeerStep::Write("<qorvadata>\ntrue\n</qorvadata>\n")}, true, true},
        {"false", {PeerStep::Command(), PeerStep::Write("<qorvadata>\nfalse\n</qorvadata>\n")}, false, true},
        {"no answer line", {PeerStep::Command(), PeerStep::Write("<qorvadata>\n</qorvadata>\n")}, false, false},
        {"connection gone", {PeerStep::Command(), PeerStep::Hangup()}, false, false},
    };
    for (auto const& c : cases) {
        RecordedTerminal peer;
        RecordingOwner owner;
        RemoteShellFile file(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
        peer.Play(c.remote);
        EXPECT_EQ(file.DoesExist(StaticString("/etc/os-release")), c.answer) << c.name;
        EXPECT_EQ(file.IsRemoteShellOk(), c.ok) << c.name;
        EXPECT_EQ(peer.Commands(), Framed("[ -e '/etc/os-release' ] && echo \"true\" || echo \"false\"")) << c.name;
    }
}

TEST_F(RemoteShellFixture, RemoteFileAndDirectoryCommands)
{
    RecordedTerminal peer;
    RemoteShellDirectory directory(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &_owner);
    peer.Play({PeerStep::Command(), PeerStep::Write("<qorvadata>\ntrue\n</qorvadata>\n"), PeerStep::Command(),
               PeerStep::Write("<qorvadata>\ntrue\n</qorvadata>\n"), PeerStep::Command(),
               PeerStep::Write("<qorvadata>\r\nlink@\r\nplain\r\n</qorvadata>\r\n")});
    EXPECT_TRUE(directory.DoesExistWithReadAccess(StaticString("/var/log")));
    ASSERT_EQ(directory.Open(StaticString("/var/log")), 0);
    std::vector<std::string> names;
    String name;
    while (directory.GetNextEntry(name))
        names.push_back(TextOrNull(name));
    EXPECT_EQ(names, (std::vector<std::string>{"link", "plain"}));
    EXPECT_TRUE(directory.IsRemoteShellOk());
    EXPECT_EQ(peer.Commands(), Framed("[ -d '/var/log' ] && echo \"true\" || echo \"false\"") +
                                   Framed("[ -r '/var/log' ] && echo \"true\" || echo \"false\"") +
                                   Framed("ls -1 --color=never '/var/log' | cat"));

    // Not a directory: the read test is never sent, and that is no connection failure.
    RecordedTerminal second;
    RemoteShellDirectory notDirectory(second.ShellWriteDescriptor(), second.ShellReadDescriptor(), &_owner);
    second.Play({PeerStep::Command(), PeerStep::Write("<qorvadata>\nfalse\n</qorvadata>\n")});
    EXPECT_FALSE(notDirectory.DoesExistWithReadAccess(StaticString("/etc/passwd")));
    EXPECT_TRUE(notDirectory.IsRemoteShellOk());
    EXPECT_EQ(second.Commands(), Framed("[ -d '/etc/passwd' ] && echo \"true\" || echo \"false\""));

    RecordedTerminal third;
    RemoteShellFile file(third.ShellWriteDescriptor(), third.ShellReadDescriptor(), &_owner);
    third.Play({PeerStep::Command(), PeerStep::Write("<qorvadata>\nNAME=x\n\nID=y</qorvadata>\n")});
    ASSERT_EQ(file.Open(StaticString("/etc/os-release")), 0);
    std::vector<std::string> lines;
    String line;
    while (file.ReadLine(line))
        lines.push_back(TextOrNull(line));
    EXPECT_EQ(lines, (std::vector<std::string>{"NAME=x", "ID=y"}));
    EXPECT_EQ(third.Commands(), Framed("cat '/etc/os-release'"));
    EXPECT_TRUE(_owner.codes.empty());
}

TEST_F(RemoteShellFixture, RunJoinsTheArgumentsAndQuotesOnlyWhatNeedsIt)
{
    struct Case
    {
        std::vector<const char*> argv;
        const char* path;
        std::string commandLine;
    } cases[] = {
        {{"ls", "-1", "/tmp"}, "ls", "ls -1 /tmp"},
        {{"echo", "test"}, "echo", "echo test"},
        {{"iscsiadm", "-m", "session", "--print=3"}, "iscsiadm", "iscsiadm -m session --print=3"},
        {{"df"}, "df", "df"},
        {{"cat", "/tmp/x'; touch /tmp/pwned; '"}, "cat", "cat '/tmp/x'\\''; touch /tmp/pwned; '\\'''"},
        {{"grep", "a b", ""}, "grep", "grep 'a b' ''"},
        {{"echo", "$(reboot)", "`id`", "a|b", "c>d", "*"}, "echo", "echo '$(reboot)' '`id`' 'a|b' 'c>d' '*'"},
    };
    for (auto c : cases) {
        c.argv.push_back(nullptr);
        RecordedTerminal peer;
        RemoteShellCommand command(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &_owner);
        peer.Play({PeerStep::Command(), PeerStep::Write("<qorvadata>\nok\n</qorvadata>\n")});
        EXPECT_EQ(command.Run(c.path, c.argv.data()), 0) << c.commandLine;
        String line;
        EXPECT_TRUE(command.GetNextLine(line));
        EXPECT_EQ(peer.Commands(), Framed(c.commandLine));
    }
}

TEST(ShellQuoting, OneWordForThePosixShell)
{
    struct Case
    {
        const char* text;
        const char* quoted;
        const char* quotedIfNeeded;
    } cases[] = {
        {"/var/log", "'/var/log'", "/var/log"},
        {"", "''", "''"},
        {"it's", "'it'\\''s'", "'it'\\''s'"},
        {"x'; touch /tmp/pwned; '", "'x'\\''; touch /tmp/pwned; '\\'''", "'x'\\''; touch /tmp/pwned; '\\'''"},
        {"a b", "'a b'", "'a b'"},
        {"--print=3", "'--print=3'", "--print=3"},
        {"$HOME", "'$HOME'", "'$HOME'"},
        {"new\nline", "'new\nline'", "'new\nline'"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(TextOrNull(ShellQuoting::Quote(StaticString(c.text))), c.quoted) << c.text;
        EXPECT_EQ(TextOrNull(ShellQuoting::QuoteIfNeeded(StaticString(c.text))), c.quotedIfNeeded) << c.text;
    }
}

} // namespace
} // namespace Qorva
