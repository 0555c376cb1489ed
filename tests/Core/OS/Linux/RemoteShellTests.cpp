/*
 * Drives the remote shell classes against a recorded far end and checks what they type, what they
 * deliver and what they report. A typical test builds a shell on the peer's two descriptors, sends
 * a command, plays a reply and then compares the delivered lines, the owner's recorded codes and
 * the captured trace. The order matters, because each command draws a new token and a reply can
 * only be written out once that token is known. The peer, the owner and the trace outlive a single
 * shell, so tests that loop over cases either build new ones or clear and drain the shared ones.
 * The tables of cases hold placeholders for the markers, which are filled in for the command just
 * sent. The last two tests need no terminal and check the quoting helpers alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <set>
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
#include "Support/DeadRandom.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using Qorva::Test::AnyLineContains;
using Qorva::Test::ExpandMarkers;
using Qorva::Test::PeerStep;
using Qorva::Test::RecordedTerminal;
using Qorva::Test::RecordingOwner;
using Qorva::Test::ScopedStaticState;

// These are the codes the owner is expected to record for a failure. Both end in 0x7D2 and differ
// in their high bits; the owner's discoveryComplete flag decides which one is reported.
constexpr int AfterDiscovery = 0x400007D2;
constexpr int BeforeDiscovery = 0x200007D2;

using Qorva::Test::TextOrNull;

// The framed line as typed, its token written as TOKEN (see Masked).
std::string Framed(std::string const& command)
{
    // The two quotes inside the word vanish when the shell runs the line, so echo prints
    // <qorvadata TOKEN> while the typed text reads <qorva""data TOKEN>. An echo of the typed line
    // therefore never contains a real marker and cannot begin or end a reply.
    return "echo \"<qorva\"\"data TOKEN>\"; " + command + "; echo \"</qorva\"\"data TOKEN>\";\n";
}

// What the shell typed with each token written as TOKEN; the tokens seen go to `tokens`.
std::string Masked(std::string const& typed, std::vector<std::string>* tokens = nullptr)
{
    // Group 1 is the marker word as typed, either the split form with its two quotes or the ostivB
    // and ostivE words of the outcome frame; group 2 is the token of exactly 16 lower-case hex
    // digits. A marker as printed, without the quotes, does not match and is left as it stands.
    static std::regex const marker("(<\\/?qorva\"\"(?:data|status|error) |ostiv[BE] )([0-9a-f]{16})");
    std::string masked;
    // Text between matches is copied unchanged, so a comparison with Framed also catches stray
    // characters around the markers. For example, 'ostivB 0123456789abcdef;{ x' becomes 'ostivB
    // TOKEN;{ x'.
    auto last = typed.cbegin();
    for (std::sregex_iterator it(typed.begin(), typed.end(), marker), end; it != end; ++it) {
        masked.append(last, (*it)[0].first);
        masked += (*it)[1].str() + "TOKEN";
        if (tokens != nullptr)
            tokens->push_back((*it)[2].str());
        last = (*it)[0].second;
    }
    // Copies what follows the last match, or the whole text when nothing matched.
    masked.append(last, typed.cend());
    return masked;
}

// The typed line of the shell's last command without its line feed, as an echo shows it.
std::string Typed(RemoteShell const& shell)
{
    std::string typed = TextOrNull(shell.GetCommand());
    // Only one line feed is removed. The outcome frame is typed as two lines, and the line feed
    // between them has to stay for the echo to look right.
    if (!typed.empty() && typed.back() == '\n')
        typed.pop_back();
    return typed;
}

// Call this only after SendCommand: the token and the typed line both belong to the shell's latest
// command, and a reply expanded earlier would carry markers the shell does not wait for.
std::string Expanded(std::string const& text, RemoteShell const& shell)
{
    return ExpandMarkers(text, shell.GetToken(), Typed(shell));
}

// The vector is taken by value, so the shared tables keep their placeholders and can be expanded
// again for the next token.
std::vector<std::string> Expanded(std::vector<std::string> lines, RemoteShell const& shell)
{
    for (std::string& line : lines)
        line = Expanded(line, shell);
    return lines;
}

// Empties the shell of its delivered lines; a second call on the same reply gives an empty vector.
std::vector<std::string> Lines(RemoteShell& shell)
{
    std::vector<std::string> lines;
    String line;
    while (shell.GetNextLine(line))
        lines.push_back(TextOrNull(line));
    return lines;
}

// Google Test builds a new fixture for each test, so recorded codes, typed text and the
// out-of-step flag do not carry over between tests. Within one test they do, which is why loops
// over failing cases use local peers and owners.
class RemoteShellFixture : public ::testing::Test
{
protected:
    RecordingOwner _owner;
    RecordedTerminal _peer;
    ScopedStaticState _state;
};

// Replies as a terminal delivers them: with the echo of the typed line while echo is still on,
// CR LF line ends, the escapes and prompt of an interactive bash, what an earlier command left
// behind, and what any user of the host can make it print (a process named with the markers).
// "{begin}" and "{end}" are the markers of the command sent, "{typed}" its line as typed.
struct ReplyCase
{
    const char* name;
    std::string reply;
    // The expected lines may hold placeholders too, for replies in which a marker-like text is
    // ordinary output. They are expanded with the same shell as the reply.
    std::vector<std::string> lines;
};

// The rows pin down when a marker counts. The begin marker must end its line but may follow a
// prompt, and the end marker must end its line but may follow output: 'last{end}' gives 'last' and
// ends the reply, while 'a {end} b' and '{end}x' are output. One CR before a line feed is dropped,
// so 'qz' CR CR LF arrives as 'qz' CR, and a line that is empty after that is not delivered.
const std::vector<ReplyCase> ReplyCases = {
    {"plain reply with CR LF and a prompt", "{begin}\r\nLinux\r\n{end}\r\n[root@h ~]# ", {"Linux"}},
    {"echo of the typed command before the output", "{typed}\r\n\r{begin}\r\nLinux\r\n{end}\r\n", {"Linux"}},
    {"interactive bash escapes around the reply",
     "\x1b[?2004l\r{typed}\r\n\r\x1b[?2004l\r{begin}\r\nLinux\r\n{end}\r\n\x1b[?2004h[root@h ~]# ", {"Linux"}},
    {"the prompt before the begin marker on its line", "[root@h ~]# {begin}\nLinux\n{end}\n", {"Linux"}},
    {"blank lines are not delivered", "{begin}\n\na\n\n\nb\n\n{end}\n", {"a", "b"}},
    {"last line without a line feed", "{begin}\nfirst\nlast{end}\n", {"first", "last"}},
    {"empty output", "{begin}\n{end}\n$ ", {}},
    // A host's own control bytes (a process or host named with them) arrive as it printed them;
    // only the CR a terminal puts before each line feed is its own.
    {"backspaces are the host's", "{begin}\nab\b\bc\n{end}\n", {"ab\b\bc"}},
    {"a carriage return inside a line neither ends it nor is lost", "{begin}\r\nq\rz\r\n\rz\r\n{end}\r\n",
     {"q\rz", "\rz"}},
    {"a host's carriage return before the terminal's line end", "{begin}\nqz\r\r\n{end}\n", {"qz\r"}},
    {"carriage returns alone make no line", "{begin}\n\r\na\n\r\r\n{end}\n", {"a", "\r"}},
    {"a begin marker followed by a host's carriage return is output",
     "{begin}\n{begin}\rx\n{end}\rx\n{end}\n", {"{begin}\rx", "{end}\rx"}},
    {"leftovers of an earlier command before the markers",
     "old output\n</qorvadata 00112233445566ff>\n$ {begin}\nnew\n{end}\n", {"new"}},
    {"an earlier command's begin marker", "<qorvadata 00112233445566ff>\nold\n{begin}\nnew\n{end}\n", {"new"}},
    {"the fixed words are output", "{begin}\n</qorvadata>\n  1 sleep\n<qorvadata>\n</qorvadata>\n{end}\n",
     {"</qorvadata>", "  1 sleep", "<qorvadata>", "</qorvadata>"}},
    {"the fixed words before the begin marker", "<qorvadata>\nx\n</qorvadata>\n{begin}\nnew\n{end}\n", {"new"}},
    {"markers of another token are output",
     "{begin}\n</qorvadata 0123456789abcdef>\n<qorvadata 0123456789abcdef>\nlast\n{end}\n",
     {"</qorvadata 0123456789abcdef>", "<qorvadata 0123456789abcdef>", "last"}},
    {"the end marker inside a line is output", "{begin}\na {end} b\n{end}x\nc\n{end}\n",
     {"a {end} b", "{end}x", "c"}},
    {"the typed line inside the output", "{begin}\n{typed}\n{end}\n", {"{typed}"}},
};

TEST_F(RemoteShellFixture, SendsTheFramedCommand)
{
    RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
    ASSERT_EQ(shell.SendCommand(StaticString("uname")), 0);
    std::string const token = shell.GetToken();
    // The frame is spelled out in full here instead of through Framed, so that a mistake in the
    // helper cannot hide the same mistake in the shell.
    EXPECT_EQ(_peer.Commands(), "echo \"<qorva\"\"data " + token + ">\"; uname; echo \"</qorva\"\"data " + token + ">\";\n");
    EXPECT_EQ(Masked(TextOrNull(shell.GetCommand())), Framed("uname"));
    ASSERT_EQ(shell.SendCommandNoWrapper(StaticString("raw text")), 0);
    // Commands gives everything typed so far, so the first frame is still in front. The unwrapped
    // text follows exactly as passed, with no markers and no line feed added.
    EXPECT_EQ(Masked(_peer.Commands()), Framed("uname") + "raw text");
}

TEST_F(RemoteShellFixture, EveryCommandHasAFreshTokenInBothMarkers)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
        ASSERT_EQ(shell.SendCommand(StaticString("true")), 0);
        std::vector<std::string> tokens;
        // The typed text grows with each pass, so the search from the back finds the newest frame.
        // The closing echo cannot be taken for its start, since it has a slash between '<' and the
        // word.
        EXPECT_EQ(Masked(_peer.Commands().substr(_peer.Commands().rfind("echo \"<qorva")), &tokens), Framed("true"));
        ASSERT_EQ(tokens.size(), 2u);
        EXPECT_EQ(tokens[0], tokens[1]);
        EXPECT_EQ(tokens[0], shell.GetToken());
        seen.insert(tokens[0]);
    }
    // A set keeps one copy of equal tokens, so a size of 50 means that no two commands shared one.
    // With 16 hex digits there are 2^64 values, and a chance repeat is not a practical concern.
    EXPECT_EQ(seen.size(), 50u);
}

TEST_F(RemoteShellFixture, DeliversExactlyTheOutputLines)
{
    for (ReplyCase const& c : ReplyCases) {
        RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
        ASSERT_EQ(shell.SendCommand(StaticString("uname")), 0);
        // The prompt behind an end marker may still be unread when the next case starts. It then
        // stands before that case's begin marker, where text is skipped, so the cases can share
        // one terminal.
        _peer.Play({PeerStep::Write(Expanded(c.reply, shell))});
        ASSERT_EQ(shell.ReadResponse(5, readresponse_default), 0) << c.name;
        EXPECT_EQ(Lines(shell), Expanded(c.lines, shell)) << c.name;
        String line;
        EXPECT_FALSE(shell.GetNextLine(line)) << c.name << ": the end stays the end";
        _peer.Finish();
    }
    // Checked once after the loop: the owner is shared, so one reported failure in any case would
    // show here.
    EXPECT_TRUE(_owner.codes.empty());
}

TEST_F(RemoteShellFixture, RepliesSplitAtEveryOffsetGiveTheSameLines)
{
    for (ReplyCase const& c : ReplyCases) {
        // The loop has no upper bound in its head because the length is only known after a command
        // was sent and its token filled in. For '{begin}', line feed, '{end}', line feed, '$ ' the
        // markers take 28 and 29 bytes, the reply is 61 bytes long, and the splits run from 1 to
        // 60.
        for (size_t split = 1;; ++split) {
            RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
            ASSERT_EQ(shell.SendCommand(StaticString("uname")), 0);
            std::string const reply = Expanded(c.reply, shell);
            if (split >= reply.size())
                break;
            // The pause between the two writes lets the shell read the first part alone, so a
            // marker, a CR LF pair or an escape can be cut at any byte.
            _peer.Play({PeerStep::Write(reply.substr(0, split)), PeerStep::Wait(2), PeerStep::Write(reply.substr(split))});
            ASSERT_EQ(shell.ReadResponse(5, readresponse_default), 0) << c.name << " split at " << split;
            EXPECT_EQ(Lines(shell), Expanded(c.lines, shell)) << c.name << " split at " << split;
            _peer.Finish();
            // Keeps the command pipe from filling up.
            _peer.Commands();
            // Prompt bytes after the marker may still be unread; they belong to no reply.
            RemoteShell drain(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
            // With no text to wait for and a time of 0, this takes what has already arrived and
            // then stops, so that leftovers do not pile up over the many passes.
            drain.WaitForResponse(0, StaticString(""));
        }
    }
    EXPECT_TRUE(_owner.codes.empty());
}

// The extreme form of the split test: each byte comes in its own write, so a marker has to be
// recognised from what has been gathered over many reads and not within one buffer.
TEST_F(RemoteShellFixture, ReplyTricklingInByteByByte)
{
    RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
    ASSERT_EQ(shell.SendCommand(StaticString("uname")), 0);
    // The empty line between the two output lines is there on purpose; it must vanish even when
    // its CR and LF arrive separately.
    std::string reply = Expanded("{typed}\r\n\r{begin}\r\nLinux\r\n\r\nx86_64\r\n{end}\r\n$ ", shell);
    std::vector<PeerStep> steps;
    for (char c : reply) {
        steps.push_back(PeerStep::Write(std::string(1, c)));
        steps.push_back(PeerStep::Wait(1));
    }
    _peer.Play(steps);
    ASSERT_EQ(shell.ReadResponse(10, readresponse_default), 0);
    EXPECT_EQ(Lines(shell), (std::vector<std::string>{"Linux", "x86_64"}));
}

TEST_F(RemoteShellFixture, LargeReplyIsDeliveredWhole)
{
    RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
    ASSERT_EQ(shell.SendCommand(StaticString("ls /dev")), 0);
    std::string reply = "{begin}\r\n";
    // The 20000 lines come to 268890 bytes and the reply, with its markers, to 268951. Cut into
    // pieces of 4096 that makes 66 writes, most of which end in the middle of a line.
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        reply += "/dev/sd" + std::to_string(i) + "\r\n";
    reply = Expanded(reply + "{end}\r\n", shell);
    std::vector<PeerStep> steps;
    for (size_t at = 0; at < reply.size(); at += 4096)
        steps.push_back(PeerStep::Write(reply.substr(at, 4096)));
    _peer.Play(steps);
    ASSERT_EQ(shell.ReadResponse(20, readresponse_default), 0);
    std::vector<std::string> lines = Lines(shell);
    ASSERT_EQ(lines.size(), static_cast<size_t>(count));
    // ASSERT stops at the first wrong line; once one line is lost, all later ones would be
    // reported as well.
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(lines[static_cast<size_t>(i)], "/dev/sd" + std::to_string(i));
}

// What goes wrong on the terminal, and what the owner and the trace are told.
struct FailureCase
{
    const char* name;
    std::vector<PeerStep> steps;
    // Picks the expected code: the owner is told AfterDiscovery when this is set and
    // BeforeDiscovery otherwise.
    bool discoveryComplete;
    // The flag is raised on the owner only after the command was sent, since a send after that
    // point is refused.
    bool shuttingDown;
    readresponse_option option;
    // An empty list means that the owner must not be told at all, which is the case for the
    // don't-report option and for most failures during a close.
    std::vector<int> codes;
    // Each text must occur somewhere in the trace. An empty list is a check of its own: no line
    // with 'RemoteShell::' may have been written.
    std::vector<std::string> logged;
};

// Whatever the cause, a failed read has the same outcome for the caller: it returns -1, delivers
// no line and marks the owner out of step. What differs is whether the owner gets a code and
// whether the trace gets a line, and the table fixes that for each cause.
TEST_F(RemoteShellFixture, FailuresReachTheOwnerWithTheCodeOfItsState)
{
    // The text stops just before the token, which is different on each run.
    const std::string timeoutLine = "RemoteShell::ReadResponse() timeout.  cmd='echo \"<qorva\"\"data ";
    // The timeout rows have in common that no complete end marker of this command arrives; an end
    // marker without its line feed is not complete, because more text could still follow on the
    // line. The malformed rows do get the end marker, but no begin marker before it, and so fail
    // without waiting for the time to run out.
    std::vector<FailureCase> cases = {
        {"no end marker before discovery", {PeerStep::Write("{begin}\r\npartial\r\n")}, false, false,
         readresponse_default, {BeforeDiscovery},
         {timeoutLine, "server='host1' response='<qorvadata ", "[INFO ] RemoteShell::ReadResponse() buffer: <qorvadata "}},
        {"no end marker after discovery", {PeerStep::Write("{begin}\r\n")}, true, false, readresponse_default,
         {AfterDiscovery}, {timeoutLine}},
        {"only the echoed command line", {PeerStep::Write("{typed}\r\n")}, false, false, readresponse_default,
         {BeforeDiscovery}, {timeoutLine}},
        {"the fixed words end nothing", {PeerStep::Write("<qorvadata>\r\nx\r\n</qorvadata>\r\n")}, false, false,
         readresponse_default, {BeforeDiscovery}, {timeoutLine}},
        {"another token's markers end nothing",
         {PeerStep::Write("<qorvadata 0123456789abcdef>\nx\n</qorvadata 0123456789abcdef>\n")}, false, false,
         readresponse_default, {BeforeDiscovery}, {timeoutLine}},
        {"the end marker without its line end", {PeerStep::Write("{begin}\nx\n{end}")}, false, false,
         readresponse_default, {BeforeDiscovery}, {timeoutLine}},
        {"time-out with option bit 0 is logged, not reported", {PeerStep::Write("nothing")}, false, false,
         readresponse_dont_report, {}, {timeoutLine}},
        {"a reply that has not ended when the close begins is abandoned, silently", {PeerStep::Write("nothing")}, true,
         true, readresponse_default, {}, {}},
        {"end marker without begin marker", {PeerStep::Write("unexpected output\r\n{end}\r\n")}, false, false,
         readresponse_default, {BeforeDiscovery},
         {"RemoteShell::ReadResponse() malformed response: command='echo \"<qorva\"\"data ",
          "response='unexpected output", "server='host1'"}},
        {"end marker before its begin marker", {PeerStep::Write("{end}\n{begin}\nx\n")}, false, false,
         readresponse_default, {BeforeDiscovery}, {"RemoteShell::ReadResponse() malformed response"}},
        {"malformed while shutting down is still logged", {PeerStep::Write("unexpected output\n{end}\n")}, true, true,
         readresponse_default, {AfterDiscovery}, {"RemoteShell::ReadResponse() malformed response"}},
        {"terminal closed before the reply ended", {PeerStep::Write("{begin}\npart"), PeerStep::Hangup()}, true,
         false, readresponse_default, {AfterDiscovery},
         {"RemoteShell::ReadResponse() connection closed server='host1'"}},
        {"terminal closed while shutting down is silent", {PeerStep::Hangup()}, true, true, readresponse_default, {},
         {}},
    };
    for (FailureCase const& c : cases) {
        // Each case needs its own peer and owner: a failure leaves the owner out of step, and the
        // next command on it would first type a no-op. The trace is shared and is cleared instead.
        RecordedTerminal peer;
        RecordingOwner owner;
        owner.discoveryComplete = c.discoveryComplete;
        _state.Trace().Clear();

        RemoteShell shell(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
        ASSERT_EQ(shell.SendCommand(StaticString("uname")), 0) << c.name;
        // The steps are played with their placeholders still in them; the peer fills in the
        // markers from the command it was sent.
        peer.Play(c.steps);
        // The close begins while the reply is awaited, once the host has sent what it sends.
        if (c.shuttingDown) {
            // The host's bytes must all be written before the flag goes up. Otherwise the shell
            // could see the close first, and the malformed row would sometimes end as an abandoned
            // reply.
            peer.Finish();
            owner.shuttingDown = true;
        }
        EXPECT_EQ(shell.ReadResponse(1, c.option), -1) << c.name;
        String line;
        EXPECT_FALSE(shell.GetNextLine(line)) << c.name << ": no partial output";
        EXPECT_EQ(owner.codes, c.codes) << c.name;
        // Whatever the command still prints must not reach the next one.
        EXPECT_TRUE(owner.outOfStep) << c.name;
        Qorva::Test::SettleLog(_state.Trace());
        for (std::string const& text : c.logged)
            EXPECT_TRUE(_state.Trace().Contains(text)) << c.name << ": missing " << text;
        if (c.logged.empty()) {
            EXPECT_FALSE(_state.Trace().Contains("RemoteShell::")) << c.name;
        }
    }
}

// Descriptor 999999 is not open, and 9 is EBADF on Linux. A wait that cannot even start is
// reported like any other failure of the terminal instead of being tried again until the time is
// up.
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
    // The password stands in the command itself, so it can leak in two ways: through the logged
    // command and through the logged reply, which may hold an echo of it. For a command with sudo
    // the trace therefore names only 'sudo' and gives the length of the reply in place of its
    // text.
    const std::string command = "echo '" + password + "' | sudo -S cat /etc/shadow";
    struct Case
    {
        const char* name;
        std::string reply;
        std::string logged;
    } cases[] = {
        {"time-out with the echoed command in the reply", "{typed}\r\n{begin}\r\n",
         "RemoteShell::ReadResponse() timeout.  cmd=sudo server='host1' response length="},
        {"malformed reply echoing the password", "echo '" + password + "'\r\n{end}\r\n",
         "RemoteShell::ReadResponse() malformed response: command=sudo response length="},
    };
    for (auto const& c : cases) {
        RecordedTerminal peer;
        RecordingOwner owner;
        _state.Trace().Clear();
        RemoteShell shell(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
        ASSERT_EQ(shell.SendCommand(String(command)), 0);
        peer.Play({PeerStep::Write(c.reply)});
        EXPECT_EQ(shell.ReadResponse(1, readresponse_default), -1) << c.name;
        EXPECT_TRUE(AnyLineContains(_state.Trace(), c.logged)) << c.name;
        // All captured lines are searched, not just the expected one, so a second log line such as
        // the buffer dump is covered too.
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
    // The far end starts to read only after 200 ms, so the send meets a full buffer first and has
    // to wait for room. A reader that was there from the start might hide a send that gives up at
    // the first short write.
    std::thread reader([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        _peer.Play({PeerStep::Command()});
        _peer.Finish();
    });
    RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
    // EXPECT is used here because ASSERT would return from the test with the thread still
    // joinable, and destroying a joinable std::thread ends the whole program.
    EXPECT_EQ(shell.SendCommand(String(command)), 0);
    reader.join();
    // The comparison covers all 300000 letters and both markers, so a piece that was lost or
    // written twice at a resumed write would show.
    EXPECT_EQ(Masked(_peer.Commands()), Framed(command));
    EXPECT_TRUE(_owner.codes.empty());
}

TEST_F(RemoteShellFixture, SendFailureReachesTheOwnerUnlessShuttingDown)
{
    for (bool shuttingDown : {false, true}) {
        RecordedTerminal peer;
        RecordingOwner owner;
        owner.shuttingDown = shuttingDown;
        _state.Trace().Clear();
        // With the reading end closed, a write fails with EPIPE, which is the error=32 in the
        // expected line.
        peer.CloseCommandReader();
        RemoteShell shell(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
        // A vanished reader is EPIPE for this call, never a SIGPIPE that ends the collector.
        EXPECT_EQ(shell.SendCommand(StaticString("uname")), -1);
        EXPECT_EQ(shell.SendCommandNoWrapper(StaticString("x\n")), -1);
        bool logged = AnyLineContains(_state.Trace(), "RemoteShell::SendCommand() failed with error=32 for server 'host1'");
        EXPECT_EQ(logged, !shuttingDown);
        std::vector<int> expected;
        // Two codes, because the framed and the unwrapped send each report their own failure.
        // While the owner is closing, both still return -1, but nothing is reported or logged.
        if (!shuttingDown)
            expected = {BeforeDiscovery, BeforeDiscovery};
        EXPECT_EQ(owner.codes, expected);
    }
}

// Once the owner's close began, no command is typed, and a reply still awaited is not waited for:
// what has come is taken, and a command the shell still runs is the owner's late command, so
// that the close types nothing into it. The close, and the program's end, never wait for a host's
// slow or hung command.
class LateRecordingOwner : public RecordingOwner
{
public:
    // Only the latest call is kept. Both strings stay empty until it happens, and the test below
    // reads an empty end marker as 'no late command was handed over'.
    void SetLateCommand(const std::string& endMarker, const std::string& command) override
    {
        lateEndMarker = endMarker;
        lateCommand = command;
    }
    std::string lateEndMarker, lateCommand;
};

// The first row raises the flag before the send, the others between send and read. In the second
// group the shell must look at what has already come before it gives up, so a complete reply is
// still a success and leaves no late command behind.
TEST_F(RemoteShellFixture, AfterTheOwnersCloseBeganNoCommandIsTypedAndNoReplyAwaited)
{
    struct Case
    {
        const char* name;
        // What the host sent before the close began; "-": the close began before the command.
        std::string sent;
        int result;
        std::vector<std::string> lines;
        // True when a command was typed and its end marker has not come, which means that the
        // shell may still be running it.
        bool late;
    } const cases[] = {
        {"a command after the close began", "-", -1, {}, false},
        {"the command runs and has printed part of its reply", "{begin}\r\npart\r\n", -1, {}, true},
        {"the command has not begun", "", -1, {}, true},
        {"the whole reply had come", "{begin}\r\nLinux\r\n{end}\r\n", 0, {"Linux"}, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedTerminal peer;
        LateRecordingOwner owner;
        owner.discoveryComplete = true;
        _state.Trace().Clear();
        RemoteShell shell(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
        if (c.sent == "-") {
            owner.shuttingDown = true;
            // A refused send types nothing at all, not even part of the frame, so there is no
            // reply to play and the rest of the pass is skipped.
            EXPECT_EQ(shell.SendCommand(StaticString("uname")), -1);
            peer.Finish();
            EXPECT_EQ(peer.Commands(), "");
            EXPECT_TRUE(AnyLineContains(_state.Trace(), "the close of server 'host1' began; no further command"));
            continue;
        }
        ASSERT_EQ(shell.SendCommand(StaticString("uname")), 0);
        peer.Play({PeerStep::Write(c.sent)});
        // Waiting for the peer first makes the rows repeatable: everything in 'sent' has been
        // written by the time the close begins.
        peer.Finish();
        owner.shuttingDown = true;
        // Only a fault waits this long: the close ends the wait.
        EXPECT_EQ(shell.ReadResponse(60, readresponse_default), c.result);
        EXPECT_EQ(Expanded(Lines(shell), shell), Expanded(c.lines, shell));
        EXPECT_EQ(owner.lateEndMarker.empty(), !c.late);
        // The owner gets the command as the caller passed it, 'uname', and not the framed line;
        // the end marker is handed over separately.
        EXPECT_EQ(owner.lateCommand, c.late ? "uname" : "");
        EXPECT_TRUE(owner.codes.empty());
        EXPECT_FALSE(AnyLineContains(_state.Trace(), "RemoteShell::ReadResponse() timeout"));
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
        // Decides all expectations of the row: with a prompt the first call returns 0 and two
        // lines are typed; without one it returns -1 and nothing follows the su line.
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
        // The awaited text is in lower case while the host prints 'Password: ', so the match must
        // not depend on the case of the letters. It is searched in all that was collected, which
        // is what lets 'Pass' and 'word: ' from two reads count as one prompt.
        int result = su.ScriptNoWapper(StaticString("su alice\n"), 2, StaticString("password"));
        EXPECT_EQ(result, c.promptSeen ? 0 : -1) << c.name;
        if (result == 0) {
            // A second command object types the answer on the same descriptors. It waits for no
            // particular text and so returns 0 once its time has passed.
            RemoteShellCommand answer(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
            EXPECT_EQ(answer.ScriptNoWapper(String(password + "\n"), 1, StaticString("")), 0) << c.name;
        }
        // Without a prompt the password must stay untyped: the far end would then be an ordinary
        // shell, which would echo it and run it as a command.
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
    // When no text is awaited, running out of time is the normal end of the call and gives 0. With
    // a text to wait for, as in the su test, the same event is a failure.
    EXPECT_EQ(shell.WaitForResponse(1, StaticString("")), 0);
    String line;
    EXPECT_FALSE(shell.GetNextLine(line)) << "collected text is never delivered as lines";
    EXPECT_TRUE(_owner.codes.empty());

    _peer.Play({PeerStep::Hangup()});
    // A hang-up is an error in either mode, is reported with a code, and does not need the full
    // waiting time.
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
        // Separates 'the host said no' from 'the host could not be asked'. DoesExist returns false
        // in both cases, so a caller has to look at IsRemoteShellOk before it trusts a false. A
        // well-formed reply without any line counts as no answer.
        bool ok;
    } cases[] = {
        {"true", {PeerStep::Command(), PeerStep::Write("{begin}\ntrue\n{end}\n")}, true, true},
        {"false", {PeerStep::Command(), PeerStep::Write("{begin}\nfalse\n{end}\n")}, false, true},
        {"no answer line", {PeerStep::Command(), PeerStep::Write("{begin}\n{end}\n")}, false, false},
        {"connection gone", {PeerStep::Command(), PeerStep::Hangup()}, false, false},
    };
    for (auto const& c : cases) {
        RecordedTerminal peer;
        RecordingOwner owner;
        RemoteShellFile file(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
        peer.Play(c.remote);
        EXPECT_EQ(file.DoesExist(StaticString("/etc/os-release")), c.answer) << c.name;
        EXPECT_EQ(file.IsRemoteShellOk(), c.ok) << c.name;
        EXPECT_EQ(Masked(peer.Commands()), Framed("[ -e '/etc/os-release' ] && echo \"true\" || echo \"false\"")) << c.name;
    }
}

TEST_F(RemoteShellFixture, RemoteFileAndDirectoryCommands)
{
    RecordedTerminal peer;
    RemoteShellDirectory directory(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &_owner);
    // One Command step stands before each reply, so the peer answers only after the matching line
    // was typed. The three replies serve the directory test, the read test and the listing, in
    // that order.
    peer.Play({PeerStep::Command(), PeerStep::Write("{begin}\ntrue\n{end}\n"), PeerStep::Command(),
               PeerStep::Write("{begin}\ntrue\n{end}\n"), PeerStep::Command(),
               PeerStep::Write("{begin}\r\nlink@\r\nplain\r\n{end}\r\n")});
    EXPECT_TRUE(directory.DoesExistWithReadAccess(StaticString("/var/log")));
    ASSERT_EQ(directory.Open(StaticString("/var/log")), 0);
    std::vector<std::string> names;
    String name;
    while (directory.GetNextEntry(name))
        names.push_back(TextOrNull(name));
    // The mark at the end of 'link@' is taken off, while 'plain' is passed on unchanged.
    EXPECT_EQ(names, (std::vector<std::string>{"link", "plain"}));
    EXPECT_TRUE(directory.IsRemoteShellOk());
    EXPECT_EQ(Masked(peer.Commands()), Framed("[ -d '/var/log' ] && echo \"true\" || echo \"false\"") +
                                   Framed("[ -r '/var/log' ] && echo \"true\" || echo \"false\"") +
                                   Framed("ls -1 --color=never '/var/log' | cat"));

    // Not a directory: the read test is never sent, and that is no connection failure.
    RecordedTerminal second;
    RemoteShellDirectory notDirectory(second.ShellWriteDescriptor(), second.ShellReadDescriptor(), &_owner);
    // Only one reply is prepared. If the read test were sent all the same, it would get no answer,
    // the shell would no longer be ok, and the typed text would hold a second frame.
    second.Play({PeerStep::Command(), PeerStep::Write("{begin}\nfalse\n{end}\n")});
    EXPECT_FALSE(notDirectory.DoesExistWithReadAccess(StaticString("/etc/passwd")));
    EXPECT_TRUE(notDirectory.IsRemoteShellOk());
    EXPECT_EQ(Masked(second.Commands()), Framed("[ -d '/etc/passwd' ] && echo \"true\" || echo \"false\""));

    RecordedTerminal third;
    RemoteShellFile file(third.ShellWriteDescriptor(), third.ShellReadDescriptor(), &_owner);
    // The file's last line has no line feed, so the end marker follows it directly and 'ID=y' must
    // still be delivered. The empty line of the file is lost, as in any reply.
    third.Play({PeerStep::Command(), PeerStep::Write("{begin}\nNAME=x\n\nID=y{end}\n")});
    ASSERT_EQ(file.Open(StaticString("/etc/os-release")), 0);
    std::vector<std::string> lines;
    String line;
    while (file.ReadLine(line))
        lines.push_back(TextOrNull(line));
    EXPECT_EQ(lines, (std::vector<std::string>{"NAME=x", "ID=y"}));
    EXPECT_EQ(Masked(third.Commands()), Framed("cat '/etc/os-release'"));
    EXPECT_TRUE(_owner.codes.empty());
}

// The joined line is read by a remote shell, so each argument has to arrive there as exactly one
// word. Plain words stay bare and keep the line readable; blanks, quotes, substitutions, pipes,
// redirections and wildcards are put in single quotes, and an empty argument becomes '' because it
// would otherwise disappear.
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
    // The case is copied, since the null pointer that must end an argument vector is added to it
    // here and would otherwise stay in the table.
    for (auto c : cases) {
        c.argv.push_back(nullptr);
        RecordedTerminal peer;
        RemoteShellCommand command(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &_owner);
        peer.Play({PeerStep::Command(), PeerStep::Write("{begin}\nok\n{end}\n")});
        EXPECT_EQ(command.Run(c.path, c.argv.data()), 0) << c.commandLine;
        String line;
        EXPECT_TRUE(command.GetNextLine(line));
        EXPECT_EQ(Masked(peer.Commands()), Framed(c.commandLine));
    }
}

// A failed read may leave a command still running, so its late output could run into the next
// reply. Before the next real command the shell therefore types the no-op ':' and reads until that
// one's own end marker; everything before it belongs to the old command and is thrown away.
TEST_F(RemoteShellFixture, AfterAFailedReplyTheShellIsBroughtBackInStepFirst)
{
    RemoteShell first(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
    ASSERT_EQ(first.SendCommand(StaticString("rpm -qa")), 0);
    _peer.Play({PeerStep::Write("{begin}\nkernel-1\n")});
    ASSERT_EQ(first.ReadResponse(1, readresponse_dont_report), -1);
    // The mark is set even though the option kept the failure from being reported; telling the
    // owner and keeping the terminal in step are separate matters.
    ASSERT_TRUE(_owner.outOfStep);
    // The slow command goes on printing, its end marker among it, then the no-op answers.
    std::string const late = ExpandMarkers("kernel-2\n{end}\n$ ", first.GetToken(), Typed(first));
    // Reading the typed text at this point also takes the first command's line off the pipe, so
    // that the first Command step below waits for the no-op and not for 'rpm -qa'.
    std::string const sent = _peer.Commands();
    _peer.Play({PeerStep::Command(), PeerStep::Write(late), PeerStep::Wait(50), PeerStep::Write("{begin}\n{end}\n$ "),
                PeerStep::Command(), PeerStep::Write("{begin}\nLinux\n{end}\n")});
    RemoteShell second(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
    ASSERT_EQ(second.SendCommand(StaticString("uname")), 0);
    ASSERT_EQ(second.ReadResponse(5, readresponse_default), 0);
    EXPECT_EQ(Lines(second), std::vector<std::string>{"Linux"});
    // Once the no-op has been answered the mark is cleared, and later commands are typed without
    // another one in front.
    EXPECT_FALSE(_owner.outOfStep);
    std::vector<std::string> tokens;
    EXPECT_EQ(Masked(_peer.Commands(), &tokens), Framed("rpm -qa") + Framed(":") + Framed("uname")) << sent;
    // Three commands with two markers each. The tokens at 0, 2 and 4 are those of the begin
    // markers, and each must differ from the one before, or the late end marker could have ended
    // the no-op's reply.
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_NE(tokens[0], tokens[2]);
    EXPECT_NE(tokens[2], tokens[4]);
    EXPECT_TRUE(_owner.codes.empty());
}

TEST_F(RemoteShellFixture, ControlBytesAreNeverTyped)
{
    // A line editor takes them as keys even inside quotes: Ctrl-U erases the line typed so far,
    // and what follows runs as a command of its own.
    struct Case
    {
        const char* name;
        std::string command;
        // The trace shows each control byte as \x and two hex digits, so the log itself stays free
        // of them: byte 0x15 in 'eth' 0x15 'id' is written as 'eth\x15id'. For a sudo command only
        // the word sudo is named.
        std::string logged;
    } cases[] = {
        {"Ctrl-U in an interface name", "ethtool 'eth\x15id>P;#'", "cmd='ethtool 'eth\\x15id>P;#''"},
        {"escape", "cat '/tmp/a\x1b[Ab'", "cmd='cat '/tmp/a\\x1B[Ab''"},
        {"delete", "ls 'x\x7f'", "cmd='ls 'x\\x7F''"},
        {"tab", "ls 'a\tb'", "cmd='ls 'a\\x09b''"},
        {"carriage return", "ls 'a\rb'", "cmd='ls 'a\\x0Db''"},
        {"a password is not named", "printf '%s\\n' 'pw\x01' | sudo -S true", "cmd=sudo server='host1'"},
    };
    for (auto const& c : cases) {
        RecordedTerminal peer;
        RecordingOwner owner;
        _state.Trace().Clear();
        RemoteShell shell(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
        // The command is refused as a whole before anything is typed. Dropping just the byte would
        // run a different command from the one asked for.
        EXPECT_EQ(shell.SendCommand(String(c.command)), -1) << c.name;
        EXPECT_EQ(peer.Commands(), "") << c.name;
        // A refusal is the fault of the command and not of the connection, so the caller gets -1
        // but the owner is not told and the terminal remains in use.
        EXPECT_TRUE(owner.codes.empty()) << c.name << ": the shell itself is fine";
        EXPECT_TRUE(AnyLineContains(_state.Trace(), "RemoteShell::SendCommand() skipped a command holding a control byte: " +
                                                        c.logged))
            << c.name;
    }
    // Line feeds end the lines of a script; they are typed.
    RemoteShell script(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
    EXPECT_EQ(script.SendCommand(StaticString("echo a\necho b")), 0);
    EXPECT_EQ(Masked(_peer.Commands()), Framed("echo a\necho b"));
}

TEST_F(RemoteShellFixture, NoTokenNoCommand)
{
    // A token that is not drawn would be the same for every command ("0000000000000000"), and
    // anything the host prints could end a reply: the command fails instead, nothing typed.
    struct Case
    {
        const char* name;
        std::string command;
        // With this set, the no-op is the first thing to be sent. It fails for want of a token, so
        // the log names ':' and the real command is never tried.
        bool outOfStep;
        std::string logged;
    } cases[] = {
        {"a command", "uname -a", false, "has no token for a command: cmd='uname -a' server='host1'"},
        {"a password is not named", "printf '%s\\n' 'pw' | sudo -S true", false,
         "has no token for a command: cmd=sudo server='host1'"},
        {"the no-op that brings the shell back in step", "uname", true,
         "has no token for a command: cmd=':' server='host1'"},
    };
    for (auto const& c : cases) {
        RecordedTerminal peer;
        RecordingOwner owner;
        owner.outOfStep = c.outOfStep;
        _state.Trace().Clear();
        // Lives for one pass of the loop; leaving the scope gives the random source back, which
        // the send after the loop depends on.
        Qorva::Test::ScopedDeadRandom dead(_state.State());
        RemoteShell shell(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
        EXPECT_EQ(shell.SendCommand(String(c.command)), -1) << c.name;
        EXPECT_EQ(peer.Commands(), "") << c.name;
        EXPECT_EQ(shell.GetToken(), "") << c.name;
        // The flag keeps its value in both directions: nothing was typed, so a shell in step stays
        // in step, and one out of step has not been brought back.
        EXPECT_EQ(owner.outOfStep, c.outOfStep) << c.name;
        EXPECT_TRUE(AnyLineContains(_state.Trace(), "RemoteShell::SendCommand() " + c.logged)) << c.name;
        EXPECT_FALSE(AnyLineContains(_state.Trace(), "'pw'")) << c.name;
    }
    // The draw works again: the next command is framed and typed.
    RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
    EXPECT_EQ(shell.SendCommand(StaticString("uname")), 0);
    EXPECT_EQ(Masked(_peer.Commands()), Framed("uname"));
}

TEST_F(RemoteShellFixture, APathWithAControlByteIsSkippedAndTheShellStaysUsable)
{
    // A line feed is allowed in a command, because it separates the lines of a script, but in a
    // path it is refused like the other control bytes. The second path checks that stricter rule
    // for names.
    for (const char* path : {"/sys/class/net/eth\x15id/speed", "/tmp/new\nline"}) {
        RecordedTerminal peer;
        _state.Trace().Clear();
        RemoteShellFile file(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &_owner);
        EXPECT_FALSE(file.DoesExist(StaticString(path)));
        EXPECT_FALSE(file.DoesExistWithReadAccess(StaticString(path)));
        EXPECT_EQ(file.Open(StaticString(path)), -1);
        // The flag stays true because the host was never asked. A caller can thus go on with the
        // next path instead of giving up the connection.
        EXPECT_TRUE(file.IsRemoteShellOk());
        RemoteShellDirectory directory(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &_owner);
        EXPECT_FALSE(directory.DoesExistWithReadAccess(StaticString(path)));
        EXPECT_EQ(directory.Open(StaticString(path)), -1);
        EXPECT_TRUE(directory.IsRemoteShellOk());
        EXPECT_EQ(peer.Commands(), "");
        std::string const visible = TextOrNull(ShellQuoting::Visible(StaticString(path)));
        EXPECT_TRUE(AnyLineContains(_state.Trace(), "RemoteShell: skipped '" + visible +
                                                        "' on server 'host1': the name holds a control byte."))
            << visible;
    }
    // The owner is shared by both paths and all calls, so this one check covers each of them.
    EXPECT_TRUE(_owner.codes.empty());
}

// An owner whose shell ran the outcome set-up, and says so until the test says otherwise.
class OutcomeOwner : public RecordingOwner
{
public:
    // The answer comes from a public field, so a test can change it between two commands; the
    // shell has to ask again for each command and may not remember the first answer.
    bool CarriesOutcome() const override { return carries; }
    bool carries = true;
};

// The frame with the outcome as typed, its token written as TOKEN (see Masked).
std::string FramedWithOutcome(std::string const& command)
{
    // The group's error output goes to the file named by $ostivErr, and '>|' overwrites it even
    // when the shell has noclobber set. The closing brace stands after a line feed because it is
    // only recognised at the start of a command. The whole frame is thus two typed lines, which
    // matters to peers that wait line by line.
    return "ostivB TOKEN;{ " + command + "\n} 2>|\"$ostivErr\";ostivE TOKEN\n";
}

TEST_F(RemoteShellFixture, WithTheOutcomeTheCommandRunsAsAGroupOnLinesOfItsOwn)
{
    // A group, not a subshell: what a command sets stays in the login shell. On lines of its own:
    // a trailing ';' or '&', a comment or a line feed would otherwise end the frame's syntax.
    for (std::string const command : {"uname", "ostivX=1;", "sleep 9 &", "echo a\necho b", "ls # a comment",
                                      "echo '{0} {1} {2}'"}) {
        RecordedTerminal peer;
        OutcomeOwner owner;
        RemoteShell shell(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
        ASSERT_EQ(shell.SendCommand(String(command)), 0) << command;
        std::vector<std::string> tokens;
        EXPECT_EQ(Masked(peer.Commands(), &tokens), FramedWithOutcome(command));
        // Both words of the frame carry the same token, and it is the one GetToken returns.
        EXPECT_EQ(tokens, std::vector<std::string>(2, shell.GetToken())) << command;
    }
    // An owner that cannot carry it (a C shell, a shell not yet prepared) gets today's frame.
    OutcomeOwner owner;
    owner.carries = false;
    RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &owner);
    ASSERT_EQ(shell.SendCommand(StaticString("uname")), 0);
    EXPECT_EQ(Masked(_peer.Commands()), Framed("uname"));
}

// Replies to commands framed with the outcome. "{status}" and "{error}" are the status and error
// markers of the command sent.
struct OutcomeReplyCase
{
    const char* name;
    std::string reply;
    std::vector<std::string> lines;
    int status;
    // Empty both when the reply has no error marker and when that marker is followed by nothing;
    // the two are not told apart.
    std::string errorLine;
};

// A reply runs in a fixed order: output, the status line, an optional error line and the end
// marker. The status may follow output on the same line, as in 'no line feed{status}0', which
// gives the line 'no line feed' and status 0. The error text is kept byte for byte except for the
// terminal's CR before the line feed, and lines that come after the status are neither output nor
// error text.
const std::vector<OutcomeReplyCase> OutcomeReplyCases = {
    {"output and status 0", "{begin}\r\nLinux\r\n{status}0\r\n{end}\r\n[root@h ~]# ", {"Linux"}, 0, ""},
    // The echo holds the status and error words split as typed, and the continuation prompt.
    {"echo of the typed lines and their prompt before the reply", "{typed}\r\n> {begin}\r\nx\r\n{status}0\r\n{end}\r\n",
     {"x"}, 0, ""},
    {"a missing program", "{begin}\n{status}127\n{error}bash: nosuchtool: command not found\n{end}\n", {}, 127,
     "bash: nosuchtool: command not found"},
    {"a failing tool with output and a message",
     "{begin}\npartial\n{status}2\n{error}ls: cannot access '/x': No such file or directory\n{end}\n", {"partial"}, 2,
     "ls: cannot access '/x': No such file or directory"},
    {"a tool that warns and succeeds", "{begin}\na\nb\n{status}0\n{error}warning: slow disk\n{end}\n", {"a", "b"}, 0,
     "warning: slow disk"},
    {"output without a last line feed runs into the status", "{begin}\nno line feed{status}0\n{end}\n",
     {"no line feed"}, 0, ""},
    {"a ksh status for a signal", "{begin}\n{status}265\n{end}\n", {}, 265, ""},
    {"the error line is raw: blanks, escapes, bells, a host's carriage return",
     "{begin}\n{status}1\n{error}  \x1b[31mred\x07\rx \\c\r\n{end}\n", {}, 1, "  \x1b[31mred\x07\rx \\c"},
    {"an error line holding other markers",
     "{begin}\n{status}1\n{error}</qorvadata 0123456789abcdef><qorvastatus 0123456789abcdef>0\n{end}\n", {}, 1,
     "</qorvadata 0123456789abcdef><qorvastatus 0123456789abcdef>0"},
    {"an empty first error line", "{begin}\n{status}1\n{error}\n{end}\n", {}, 1, ""},
    {"output holding markers of another token or none",
     "{begin}\n<qorvastatus 0123456789abcdef>1\n<qorvastatus>2\n<qorvaerror>e\n{status}0\n{end}\n",
     {"<qorvastatus 0123456789abcdef>1", "<qorvastatus>2", "<qorvaerror>e"}, 0, ""},
    // A job the command left in the background may print after the status: never output.
    {"a background job's line after the status", "{begin}\nout\n{status}0\nlate\n{error}w\nlater\n{end}\n", {"out"}, 0,
     "w"},
};

TEST_F(RemoteShellFixture, OutcomeRepliesGiveTheOutputStatusAndFirstErrorLineAtEverySplit)
{
    OutcomeOwner owner;
    for (OutcomeReplyCase const& c : OutcomeReplyCases) {
        // Split 0: the reply in one piece.
        for (size_t split = 0;; ++split) {
            // A new shell, and so a new token, for each split. Status and error line are checked
            // after each one, which shows that a number or a message cut in two is not taken for
            // complete too early.
            RemoteShell shell(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &owner);
            ASSERT_EQ(shell.SendCommand(StaticString("uname")), 0);
            std::string const reply = Expanded(c.reply, shell);
            if (split >= reply.size())
                break;
            std::string const where = std::string(c.name) + " split at " + std::to_string(split);
            if (split == 0)
                _peer.Play({PeerStep::Write(reply)});
            else
                _peer.Play({PeerStep::Write(reply.substr(0, split)), PeerStep::Wait(2),
                            PeerStep::Write(reply.substr(split))});
            ASSERT_EQ(shell.ReadResponse(5, readresponse_default), 0) << where;
            EXPECT_EQ(Lines(shell), Expanded(c.lines, shell)) << where;
            EXPECT_TRUE(shell.Outcome().known) << where;
            EXPECT_EQ(shell.Outcome().status, c.status) << where;
            EXPECT_EQ(shell.Outcome().firstErrorLine, c.errorLine) << where;
            _peer.Finish();
            _peer.Commands();
            // The drain uses the plain owner and sends nothing; it only clears bytes behind the
            // end marker before the next pass.
            RemoteShell drain(_peer.ShellWriteDescriptor(), _peer.ShellReadDescriptor(), &_owner);
            drain.WaitForResponse(0, StaticString(""));
        }
    }
    EXPECT_TRUE(owner.codes.empty());
}

// Once a command is framed with the outcome, a reply without a readable status is treated as
// broken, even if its output looks complete. Accepting it would let a failed command pass for a
// successful one.
TEST_F(RemoteShellFixture, AnOutcomeReplyWithoutItsStatusIsMalformed)
{
    struct Case
    {
        const char* name;
        std::string reply;
    } cases[] = {
        {"no status marker (a reply as the plain frame gives)", "{begin}\nLinux\n{end}\n"},
        {"no number after the marker", "{begin}\n{status}\n{end}\n"},
        {"more than a number", "{begin}\n{status}0x\n{end}\n"},
        {"a negative number", "{begin}\n{status}-1\n{end}\n"},
        {"a number past any status", "{begin}\n{status}99999999999\n{end}\n"},
        {"the status line ends in the end marker", "{begin}\n{status}0{end}\n"},
        {"the status after the end marker", "{begin}\nx\n{end}\n{status}0\n"},
        {"the status before the begin marker", "{status}0\n{begin}\nx\n{end}\n"},
        {"only the echo of the typed status", "{typed}\n{begin}\n{end}\n"},
    };
    for (auto const& c : cases) {
        RecordedTerminal peer;
        OutcomeOwner owner;
        owner.discoveryComplete = true;
        _state.Trace().Clear();
        RemoteShell shell(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
        ASSERT_EQ(shell.SendCommand(StaticString("uname")), 0) << c.name;
        peer.Play({PeerStep::Write(Expanded(c.reply, shell))});
        // The end marker has arrived in each row, so the failure is found at once and does not
        // depend on the time limit.
        EXPECT_EQ(shell.ReadResponse(5, readresponse_default), -1) << c.name;
        EXPECT_FALSE(shell.Outcome().known) << c.name << ": never a status of 0";
        String line;
        EXPECT_FALSE(shell.GetNextLine(line)) << c.name << ": no partial output";
        EXPECT_EQ(owner.codes, std::vector<int>{AfterDiscovery}) << c.name;
        EXPECT_TRUE(owner.outOfStep) << c.name;
        EXPECT_TRUE(AnyLineContains(_state.Trace(),
                                    "RemoteShell::ReadResponse() malformed response without its status: command='ostivB "))
            << c.name;
    }
}

TEST_F(RemoteShellFixture, TheCommandRunnerGivesTheOutcomeOfItsLastAnsweredCommandOnly)
{
    // Every row follows a command that failed with status 3, whose outcome must not outlive it.
    // The frame with the outcome is typed in two lines, the plain one in one.
    std::vector<PeerStep> const withOutcome = {PeerStep::Command(), PeerStep::Command()};
    struct Case
    {
        const char* name;
        bool carries;
        std::vector<PeerStep> remote;
        // What Run returns tells only whether the exchange with the host worked. A tool that was
        // not found still gives 0 here; its 127 is found in the outcome.
        int result;
        // Empty braces stand for an outcome that is not known, as expected after the plain frame
        // and after a failed read.
        CommandOutcome outcome;
    } cases[] = {
        {"status and first error line", true, {PeerStep::Write("{begin}\nout\n{status}1\n{error}e\n{end}\n")}, 0,
         {true, 1, "e", false, ""}},
        {"not found", true, {PeerStep::Write("{begin}\n{status}127\n{error}sh: 1: x: not found\n{end}\n")}, 0,
         {true, 127, "sh: 1: x: not found", false, ""}},
        {"the plain frame tells nothing", false, {PeerStep::Write("{begin}\nout\n{end}\n")}, 0, {}},
        {"no status", true, {PeerStep::Write("{begin}\nout\n{end}\n")}, -1, {}},
        {"the connection closed", true, {PeerStep::Write("{begin}\nout\n"), PeerStep::Hangup()}, -1, {}},
    };
    for (auto const& c : cases) {
        RecordedTerminal peer;
        OutcomeOwner owner;
        std::vector<PeerStep> steps = withOutcome;
        steps.push_back(PeerStep::Write("{begin}\n{status}3\n{error}first\n{end}\n"));
        // The second command is typed in one line or in two, depending on the frame, so the script
        // needs the matching number of steps before its reply.
        steps.push_back(PeerStep::Command());
        if (c.carries)
            steps.push_back(PeerStep::Command());
        steps.insert(steps.end(), c.remote.begin(), c.remote.end());
        peer.Play(steps);
        RemoteShellCommand command(peer.ShellWriteDescriptor(), peer.ShellReadDescriptor(), &owner);
        ASSERT_EQ(command.Script(StaticString("tool"), 5, readresponse_default), 0) << c.name;
        EXPECT_TRUE(command.LastOutcome().Failed()) << c.name;
        EXPECT_EQ(command.LastOutcome().status, 3) << c.name;
        // Changed between two commands of the same object. In the plain row the second reply has
        // no status, and the 3 of the first command must not show through.
        owner.carries = c.carries;
        const char* argv[] = {"tool", "-x", nullptr};
        EXPECT_EQ(command.Run("tool", argv), c.result) << c.name;
        EXPECT_EQ(command.LastOutcome().known, c.outcome.known) << c.name;
        EXPECT_EQ(command.LastOutcome().status, c.outcome.status) << c.name;
        EXPECT_EQ(command.LastOutcome().firstErrorLine, c.outcome.firstErrorLine) << c.name;
        // Only 127 counts as not found; an unknown outcome must not be mistaken for it either.
        EXPECT_EQ(command.LastOutcome().NotFound(), c.outcome.status == 127) << c.name;
    }
}

TEST(ShellQuoting, ControlBytesAreFoundAndShownAsHex)
{
    struct Case
    {
        std::string text;
        int found;
        // The position when line feeds are allowed, as in a script. For 'a', line feed, 'b' the
        // strict search gives 1 and this one -1; for other control bytes the two agree.
        int foundInScript;
        const char* visible;
    } cases[] = {
        {"eth0", -1, -1, "eth0"},
        {"eth\x15id>P;#", 3, 3, "eth\\x15id>P;#"},
        {"a\nb", 1, -1, "a\\x0Ab"},
        {"\x1f\x20\x7e\x7f", 0, 0, "\\x1F ~\\x7F"},
        {"caf\xc3\xa9 \xff", -1, -1, "caf\xc3\xa9 \\xFF"},
    };
    for (auto const& c : cases) {
        String const text(c.text);
        EXPECT_EQ(ShellQuoting::FindControlByte(text), c.found) << c.visible;
        EXPECT_EQ(ShellQuoting::FindControlByte(text, true), c.foundInScript) << c.visible;
        EXPECT_EQ(TextOrNull(ShellQuoting::Visible(text)), c.visible);
    }
}

// Inside single quotes a POSIX shell takes everything literally except the single quote itself. So
// the quoted part is closed, an escaped quote is added and a new part is opened: it's becomes
// 'it', then \', then 's', which the shell joins into one word again.
TEST(ShellQuoting, OneWordForThePosixShell)
{
    struct Case
    {
        const char* text;
        const char* quoted;
        // The same as the quoted form unless the word consists only of characters that mean
        // nothing special to the shell, such as those in /var/log or --print=3. The empty word
        // needs its quotes, or it would vanish from the command line.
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
