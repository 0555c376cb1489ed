// The remote Unix host over ssh against the real loopback OpenSSH server: the command line, the
// login (typed and scripted), the shell preparation, a lost session, the reconnection and the
// close with its child count.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <optional>
#include <string>
#include <string_view>
#include <algorithm>
#include <atomic>
#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Core/Encoding/Utf8Check.h"
#include "Core/Framework/FileTrace.h"
#include "Core/OS/Linux/ChildProcessGroups.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/StaticString.h"
#include "TargetFramework/Targets/Unix/LoginPrompt.h"
#include "TargetFramework/Targets/Unix/ShellProbe.h"
#include "TargetFramework/Targets/Unix/TerminalDrawing.h"
#include "TargetFramework/Targets/Unix/TypedEcho.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"
#include "TargetFramework/Targets/Unix/ShellStart.h"
#include "TargetFramework/Targets/Unix/UnixHostTesting.h"
#include "Support/DescriptorShortage.h"
#include "Support/PeerProcess.h"
#include "Support/ProcessTable.h"
#include "Support/PtyProcess.h"
#include "Support/ScopedEnvironment.h"
#include "Support/SshConsole.h"
#include "Support/SshServer.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;

class ShellRedirectorArguments : public CollectorTest
{
protected:
    std::vector<std::string> Split(char const* line)
    {
        ShellRedirector target(NeverNull<TargetManager>(collector.get()), StaticString("/usr/bin/ssh"), String(line));
        return target.Arguments();
    }
};

TEST_F(ShellRedirectorArguments, TheLineIsSplitLikeAShellWouldWithoutOne)
{
    std::string words35 = "ssh";
    std::vector<std::string> first30;
    for (int i = 1; i <= 35; ++i) {
        words35 += " w" + std::to_string(i);
        if (i <= 30)
            first30.push_back("w" + std::to_string(i));
    }
    struct Case
    {
        std::string line;
        std::vector<std::string> arguments;
    } const cases[] = {
        {"ssh -p 2222 \"my host\"", {"-p", "2222", "my host"}},
        {words35, first30},
        {"ssh user@host\n", {"user@host"}},
        {"ssh  -p  22   host", {"-p", "22", "host"}},
        {"/usr/bin/ssh host", {"/usr/bin/ssh", "host"}},
        {"-l ssh host", {"-l", "ssh", "host"}},
        {"host \"\" x", {"host", "", "x"}},
        {"", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Split(c.line.c_str()), c.arguments);
    }
}

TEST_F(ShellRedirectorArguments, TheLoggedLineKeepsNoLineEnd)
{
    ShellRedirector target(NeverNull<TargetManager>(collector.get()), StaticString("/usr/bin/ssh"),
                           StaticString("ssh host\n"));
    EXPECT_EQ(Text(target.GetDisplayCommandLine()), "ssh host");
}

TEST_F(ShellRedirectorArguments, TheLastFullLineIsThePrompt)
{
    struct Case
    {
        char const* text;
        char const* line;
    } const cases[] = {
        {"Welcome\nuser@h's password: ", "user@h's password: "},
        {"question?\n\n", "question?"},
        {"a\r\nb\r", "b\r"},
        {"\n\n", ""},
        {"", ""},
    };
    for (Case const& c : cases) {
        String out;
        ShellRedirector::GetLastFullLine(out, StaticString(c.text));
        EXPECT_EQ(Text(out), c.line) << c.text;
    }
}

TEST(ShellStart, TheSshDestinationsHostIsTheAddressAndItsUserTheLogins)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string host;
        std::string user;
    } const cases[] = {
        {{"user@host.example"}, "host.example", "user"},
        {{"-p", "2222", "-o", "BatchMode=yes", "root@10.1.2.3"}, "10.1.2.3", "root"},
        {{"-l", "root", "host"}, "host", "root"},
        {{"-lroot", "host"}, "host", "root"},
        {{"-tt", "-i/key", "-p2222", "host"}, "host", ""},
        {{"-vp", "22", "host"}, "host", ""},
        {{"ssh://admin@host:2200/"}, "host", "admin"},
        {{"ssh://[fe80::1]:2200"}, "fe80::1", ""},
        {{"admin@[::1]"}, "::1", "admin"},
        {{"/usr/bin/ssh", "host"}, "host", ""},
        {{"-p", "22", "--", "a@b"}, "b", "a"},
        {{"-p", "22"}, "", ""},
        {{}, "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(ShellStart::DestinationHost(c.arguments), c.host);
        EXPECT_EQ(ShellStart::DestinationUser(c.arguments), c.user);
    }
}

TEST(ShellStart, TheFirstAnswerIsTheSystemAndOnlyAPathIsTheLoginShell)
{
    struct Case
    {
        std::vector<std::string> lines;
        std::string system;
        std::string shell;
    } const cases[] = {
        {{"Linux", "/bin/bash"}, "Linux", "/bin/bash"},
        {{"HP-UX", "/usr/bin/csh", "stty: : Not a typewriter"}, "HP-UX", "/usr/bin/csh"},
        // SHELL unset: printenv prints nothing; stty's complaint is no shell.
        {{"SunOS", "stty: Invalid argument"}, "SunOS", ""},
        {{}, "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.lines));
        ShellStart::FirstAnswer const answer = ShellStart::ReadFirstAnswer(c.lines);
        EXPECT_EQ(answer.operatingSystem, c.system);
        EXPECT_EQ(answer.loginShell, c.shell);
    }
}

// Typed into each real login shell (read from a pipe, as typed lines), after definitions a
// user's start files could hold - functions named like every command of the line, an alias of
// exec, errexit, a printing DEBUG trap, TMOUT - the switch line replaces the shell with one that
// says it runs and names the idle logout, a word the line itself never holds; no definition
// runs, and the login shell's word for a failed replacement never comes. (What the new shell
// reads next is the terminal's, typed once that word came: a pipe's reader may take more than
// one line, so nothing more is typed here.)
TEST(ShellStart, EveryLoginShellRunsTheSwitchLineWhateverItsUserDefined)
{
    std::string const functions = "exec() { echo DEFINED; }; sh() { echo DEFINED; }; echo() { printf 'DEFINED\\n'; }; "
                                  "builtin() { echo DEFINED; }; command() { echo DEFINED; }; ";
    struct Case
    {
        char const* shell;
        std::string definitions;
    } const cases[] = {
        {"/bin/bash", "shopt -s expand_aliases; " + functions +
                          "alias exec='echo DEFINED'; trap 'printf \"trap-said\\n\"' DEBUG; set -eu; TMOUT=30; export TMOUT\n"},
        {"/bin/dash", "sh() { echo DEFINED; }; set -eu; TMOUT=30; export TMOUT\n"},
        // A Korn shell and dash refuse a function named like a special built-in.
        {"/bin/ksh93", "sh() { echo DEFINED; }; echo() { print DEFINED; }; builtin() { print DEFINED; }; "
                       "alias exec='echo DEFINED'; set -eu; export TMOUT=30\n"},
        {"/bin/mksh", "sh() { echo DEFINED; }; alias exec='echo DEFINED'; set -eu; export TMOUT=30\n"},
        {"/bin/tcsh", "alias exec echo DEFINED; alias sh echo DEFINED; setenv TMOUT 30\n"},
        // zsh looks every command word up among the functions first, exec's and builtin's too.
        {"/bin/zsh", "sh() { echo DEFINED; }; builtin() { echo DEFINED; }; set -eu; export TMOUT=30\n"},
        {"/bin/zsh", "exec() { echo DEFINED; }; echo() { print DEFINED; }; setopt nounset; export TMOUT=30\n"},
        {"/bin/zsh", "/bin/sh() { echo DEFINED; }; command() { echo DEFINED; }; export TMOUT=30\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shell);
        ASSERT_EQ(access(c.shell, X_OK), 0) << "scripts/install-deps --for test installs the tests' login shells";
        std::string const line = ShellStart::SwitchLine("0123abcd");
        EXPECT_EQ(line.find(ShellStart::ReadyText("0123abcd")), std::string::npos);
        EXPECT_EQ(line.find(ShellStart::RefusedText("0123abcd")), std::string::npos);
        CommandResult const switched = RunCommand({c.shell}, c.definitions + line, 30s);
        size_t const ready = switched.output.find(ShellStart::ReadyText("0123abcd"));
        ASSERT_NE(ready, std::string::npos) << switched.output;
        std::string const rest = switched.output.substr(ready + ShellStart::ReadyText("0123abcd").size());
        EXPECT_EQ(ShellStart::ReadIdleLogout(rest.substr(0, rest.find('\n'))), 30) << switched.output;
        EXPECT_EQ(switched.output.find(ShellStart::RefusedText("0123abcd")), std::string::npos) << switched.output;
        EXPECT_EQ(switched.output.find("DEFINED"), std::string::npos) << switched.output;
    }
}

// An attended login may type the switch line twice where its shell is slow to answer: the second
// runs in the session's shell and replaces it by another alike, and the login's ENV, set or not,
// is still what the session's shell restores.
TEST(ShellStart, TheSwitchLineTypedTwiceKeepsTheLoginsEnvironment)
{
    std::string const token = "0123abcd";
    std::string const line = ShellStart::SwitchLine(token);
    struct Case
    {
        std::vector<std::string> environment;
        char const* restored;
    } const cases[] = {
        {{"ENV=/home/u/.kshrc"}, "env=[/home/u/.kshrc]"},
        {{"ENV="}, "env=[]"},
        {{"-u", "ENV"}, "env=[unset]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.restored);
        std::vector<std::string> argv = {"env"};
        argv.insert(argv.end(), c.environment.begin(), c.environment.end());
        argv.insert(argv.end(), {"TERM=dumb", "PS1=$ ", "/bin/bash", "--norc", "--noprofile", "-i"});
        PtyProcess shell(argv);
        shell.ReadUntil("$ ", 30s);
        shell.Write(line + line);
        // The second shell's word too: what is typed next goes to the third.
        std::string seen;
        while (seen.find(ShellStart::ReadyText(token)) == seen.rfind(ShellStart::ReadyText(token)))
            seen += shell.ReadUntil(ShellStart::ReadyText(token), 30s);
        shell.Write(ShellStart::FirstLine(ShellStart::RestoreEnvironment, token));
        shell.ReadUntil(ShellStart::StartedText(token), 30s);
        shell.Write("printf 'env=[%s]\\n' \"${ENV-unset}\"\n");
        EXPECT_NO_THROW(shell.ReadUntil(c.restored, 30s));
    }
}

TEST(ShellStart, TheIdleLogoutIsTheReadyLinesNumber)
{
    struct Case
    {
        char const* rest;
        int seconds;
    } const cases[] = {
        {"", 0}, {" tmout=30", 30}, {" tmout=30x", 30}, {" tmout=", 0}, {" tmout=99999999999999", 1000000000}, {"x", 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ShellStart::ReadIdleLogout(c.rest), c.seconds) << c.rest;
}

// A host's own hostname program, first on the login's PATH as on a real host (the program drops
// the shell functions of a login's start files): the PATH to give the login.
std::string HostnameFirstOnPath(TemporaryDirectory const& tools, std::string const& body)
{
    WriteWholeFile(tools.File("hostname"), "#!/bin/sh\n" + body + "\n", 0755);
    chmod(tools.Path().c_str(), 0755);
    char const* path = getenv("PATH");
    return tools.Path() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

// A remote host over the test's sshd, discovered with the scripted back-end.
class SshTargetTest : public UnixHostTest
{
protected:
    SshTargetTest() { script.disks = {{"sda", 1000, 400, 600}}; }

    ShellRedirector& AddSshTarget(std::string const& line, char const* sshPath = "/usr/bin/ssh")
    {
        ShellRedirector& target = _console.AddTarget(*collector, line, sshPath);
        target.waits.selectSeconds = 2;
        target.waits.reconnectTurns = 20;
        target.waits.answerPauseSeconds = 1;
        target.waits.reconnectRefusalSeconds = 0;
        return target;
    }

    // Authenticates and waits for the outcome.
    bool Discover(ShellRedirector& target)
    {
        int const before = collector->Count("OnAutheticationComplete") + collector->Count("OnCommunicationError");
        target.BeginAuthenticate(CanBeNull<Credentials>());
        return collector->PumpUntil(
            [&] {
                return collector->Count("OnAutheticationComplete") + collector->Count("OnCommunicationError") > before;
            },
            60s);
    }

    // The first output line of a command on the host.
    static std::string Ask(ShellRedirector& target, char const* command, int timeoutSeconds = 10)
    {
        NeverNullTransferable<ShellCommandBase> shell(target.AllocShellCommandBase());
        if (shell->Script(StaticString(command), timeoutSeconds, readresponse_default) != 0)
            return "<failed>";
        String line;
        return shell->GetNextLine(line) ? Text(line) : "<no line>";
    }

    // Drops the session as a broken network would: the host's per-connection sshd dies.
    static void KillSession(ShellRedirector& target, SshServer const& server)
    {
        // The shell's nearest sshd ancestor (bash may run below the login shell), by this
        // machine's ids: the shell tells its id in the server's PID namespace.
        pid_t session = MachinePid(std::stoi(Ask(target, "echo $$")), server.Pid());
        for (int depth = 0; depth < 5 && session > 1; ++depth) {
            std::string const stat = ReadWholeFile("/proc/" + std::to_string(session) + "/stat");
            size_t const open = stat.find('(');
            size_t const close = stat.rfind(')');
            if (stat.compare(open + 1, 4, "sshd") == 0)
                break;
            session = std::stoi(stat.substr(close + 4));
        }
        ASSERT_GT(session, 1);
        kill(session, SIGKILL);
        // Gone (or a zombie) before the test goes on, however loaded the machine.
        auto const alive = [session] {
            for (ProcessEntry const& process : LiveProcesses())
                if (process.pid == session)
                    return true;
            return false;
        };
        auto const deadline = std::chrono::steady_clock::now() + 30s;
        while (alive() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_FALSE(alive()) << "the session's sshd outlived SIGKILL";
    }

    void Poll(ShellRedirector& target, int sequence)
    {
        DateTime now;
        now.SetToUtcNow();
        target.Fetch(sequence, now);
        collector->PumpUntil([] { return false; }, 50ms);
    }

    std::vector<int> ErrorCodes() const
    {
        std::vector<int> codes;
        for (Callback const& callback : collector->Callbacks("OnCommunicationError"))
            codes.push_back(callback.code);
        return codes;
    }

    std::string ConsoleOutput()
    {
        char buffer[4096];
        ssize_t count;
        while ((count = read(_console.Shown(), buffer, sizeof buffer)) > 0)
            _shown.append(buffer, static_cast<size_t>(count));
        return _shown;
    }

    static bool IsReaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

    // Writes the text to the terminal as a user who is neither root nor the login, in the
    // terminal's group as `write` runs: 0 when it was written, else the error that refused it.
    static int WriteAsAnotherUser(std::string const& terminal, gid_t group, std::string const& text)
    {
        uid_t other = 60999;
        while (getpwuid(other) != nullptr)
            --other;
        std::fflush(nullptr);
        pid_t const writer = fork();
        if (writer == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(other) != 0)
                _exit(255);
            int const device = open(terminal.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
            if (device < 0)
                _exit(errno);
            _exit(write(device, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 254);
        }
        int status = 0;
        if (writer < 0 || waitpid(writer, &status, 0) != writer || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    std::vector<std::string> ChildDescriptors(pid_t pid)
    {
        std::vector<std::string> names;
        std::string const dir = "/proc/" + std::to_string(pid) + "/fd";
        DIR* listing = opendir(dir.c_str());
        if (listing == nullptr)
            return {"<no listing>"};
        while (dirent* entry = readdir(listing)) {
            std::string const name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            char target[256] = {};
            ssize_t const length = readlink((dir + "/" + name).c_str(), target, sizeof target - 1);
            names.push_back(name + "->" + std::string(target, length > 0 ? static_cast<size_t>(length) : 0));
        }
        closedir(listing);
        std::sort(names.begin(), names.end());
        return names;
    }

    // The outcome of an authentication begun after `completed` outcomes and `errorsBefore` errors.
    bool AwaitOutcome(int completed, size_t errorsBefore)
    {
        return collector->PumpUntil(
            [&] {
                return collector->Count("OnAutheticationComplete") > completed || ErrorCodes().size() > errorsBefore;
            },
            60s);
    }

    // How often the console showed `text` so far.
    size_t ShownCount(std::string const& text)
    {
        size_t found = 0;
        std::string const shown = ConsoleOutput();
        for (size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1))
            ++found;
        return found;
    }

    // A host whose bash start file asks `question` (after `before`) once the file `marker` is
    // there, keeping what the read got in `answers`; `prompt` its PS1. The ssh line logs in there.
    struct LaterQuestion
    {
        std::string marker;
        std::string answers;
        std::string sshLine;
    };
    static LaterQuestion HostAskingLater(SshServer const& server, TemporaryDirectory const& folder,
                                         std::string const& before, std::string const& question,
                                         std::string const& prompt)
    {
        LaterQuestion host{folder.File("ask"), folder.File("answers"), ""};
        std::string const startFile = folder.File("bashrc");
        std::string const script = folder.File("login.sh");
        WriteWholeFile(host.answers, "", 0644);
        // What the question read, were it ever answered, lands in the answers file.
        WriteWholeFile(startFile,
                       "if [ -e '" + host.marker + "' ]; then " + before + "IFS= read -r -p '" + question +
                           "' a && printf '%s\\n' \"$a\" >>'" + host.answers + "'; fi\nPS1='" + prompt + "'\n",
                       0644);
        WriteWholeFile(script, "exec bash --noprofile --rcfile '" + startFile + "' -i\n", 0755);
        SshClientOptions client;
        client.remoteCommand = {"exec /bin/sh '" + script + "'"};
        host.sshLine = server.SshCommandText(client);
        return host;
    }

    SshConsole _console;
    std::string _shown;
};

TEST_F(SshTargetTest, AKeyLoginPreparesTheShellAndTheCloseEndsTheChild)
{
    SshServer& server = SshServer::Shared();
    // Left open without close-on-exec: ssh must not inherit it.
    TemporaryDirectory directory("ssh-stray");
    WriteWholeFile(directory.File("stray-descriptor"), "x");
    int const stray = open(directory.File("stray-descriptor").c_str(), O_RDONLY);
    int const before = ShellRedirector::OutstandingProcs();
    int const listedBefore = ChildProcessGroups::Count();
    ShellRedirector& target = AddSshTarget(server.SshCommandText());
    ASSERT_TRUE(Discover(target)) << server.Log();
    ASSERT_EQ(collector->Count("OnCommunicationError"), 0) << LogLines("ERROR").size();
    // Listed for the exits that skip the close.
    EXPECT_EQ(ChildProcessGroups::Count(), listedBefore + 1);
    EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReady);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(Text(target._hostName), host);
    EXPECT_EQ(Text(target._operatingSystem), "Linux");
    EXPECT_EQ(Text(target._shellUser), server.LoginUser());
    EXPECT_EQ(Ask(target, "echo ${HISTFILE-unset}"), "unset");
    // The login shell's editor would take control bytes as keys, even inside quotes.
    EXPECT_EQ(Ask(target, "set -o | grep -cE '^(emacs|vi)[[:space:]]+on'"), "0");
    EXPECT_EQ(ShellRedirector::OutstandingProcs(), before + 1);

    pid_t const child = target.ChildPid();
    std::vector<std::string> const descriptors = ChildDescriptors(child);
    ASSERT_GE(descriptors.size(), 3u);
    for (std::string const& descriptor : descriptors) {
        EXPECT_EQ(descriptor.find("ptmx"), std::string::npos) << descriptor;
        EXPECT_EQ(descriptor.find("stray-descriptor"), std::string::npos) << descriptor;
    }
    close(stray);

    target.OnClose();
    EXPECT_TRUE(IsReaped(child));
    EXPECT_EQ(target.MasterFd(), -1);
    EXPECT_EQ(ShellRedirector::OutstandingProcs(), before);
    EXPECT_EQ(ChildProcessGroups::Count(), listedBefore);
    ShellRedirector::SetChildCloseWaitSeconds(1);
    ShellRedirector::WaitForAllChildProcsToClose();
    EXPECT_EQ(LogCount("Wait time limit for child proc closing expired"), 0);
}

// A host's root put terminal escapes, a device control string and C1 controls (as a byte and as
// UTF-8) into its banner, its motd and its name: the trace file, which storage engineers `cat`,
// holds them as \xNN, and no line of it but the trace's own starts at the left margin.
TEST_F(SshTargetTest, AHostsBannerMotdAndNameReachTheTraceFileEscaped)
{
    SshServer::Options options;
    options.banner = "\x1b]0;banner\x07\x1b[2J\x1bP1$qm\x1b\\\x9b" "6n\xc2\x9b" "6n\r\nAuthorised use only.\n";
    SshServer server(options);
    SshClientOptions client;
    TemporaryDirectory tools("hostile-hostname");
    std::string const path = HostnameFirstOnPath(tools, "printf 'h\\033[2J\\233-\\302\\233-\\n'");
    client.remoteCommand = {"printf '\\033]0;title\\007\\033[2J\\033P1$qm\\033\\\\\\233" "6n\\302\\233" "6n\\nmotd\\n';"
                            " PATH=" + path + "; export PATH; exec bash --norc"};
    TemporaryDirectory directory("ssh-trace");
    auto* file = new FileTrace(FileTraceConfig(LogLevelInfo, "Brenvale_TroubleshootingTrace", "txt", true,
                                               104857600u, "******* Brenvale Native Collector *******",
                                               directory.Path()));
    Shared<ITrace> fileLogger(file);
    state.Trace().ChainLogger(fileLogger);
    ShellRedirector& target = AddSshTarget(server.SshCommandText(client));
    bool const discovered = Discover(target);
    target.OnClose();
    state.Trace().UnchainLogger(file);
    file->Stop();
    ASSERT_TRUE(discovered) << server.Log();
    ASSERT_TRUE(ErrorCodes().empty()) << ::testing::PrintToString(Log());
    ASSERT_EQ(Text(target._hostName), "h\x1b[2J\x9b-\xc2\x9b-");

    std::string const trace = ReadWholeFile(directory.File("Brenvale_TroubleshootingTrace.txt"));
    // The motd is traced when it came during the login; after it, the shell's first reply takes it.
    // The ssh command line, traced too, names it as the printf that prints it.
    bool motdTraced = false;
    std::istringstream traceLines(trace);
    for (std::string line; std::getline(traceLines, line);)
        motdTraced = motdTraced || (line.find("title") != std::string::npos && line.find("printf") == std::string::npos);
    if (motdTraced) {
        EXPECT_NE(trace.find("\\x1B]0;title\\x07\\x1B[2J\\x1BP1$qm\\x1B\\\\x9B6n\\xC2\\x9B6n"), std::string::npos) << trace;
    }
    EXPECT_NE(trace.find("Hostname 'h\\x1B[2J\\x9B-\\xC2\\x9B-' retrieved."), std::string::npos) << trace;
    EXPECT_TRUE(IsValidUtf8(trace.data(), trace.size()));
    // Every line starts with a time stamp, the header, or the indent of a continuation.
    std::string const indent(29, ' ');
    auto const startsALine = [&](size_t at) {
        return trace.compare(at, indent.size(), indent) == 0 || trace.compare(at, 7, "*******") == 0 ||
               (at + 21 <= trace.size() && trace[at + 4] == '-' && trace[at + 19] == 'Z' && trace[at + 20] == ' ');
    };
    EXPECT_TRUE(startsALine(0));
    for (size_t at = 0; at < trace.size(); ++at) {
        unsigned char const byte = static_cast<unsigned char>(trace[at]);
        SCOPED_TRACE(trace.substr(at < 40 ? 0 : at - 40, 80));
        if (byte == '\r') {
            EXPECT_EQ(trace.substr(at + 1, 1), "\n") << "a carriage return of its own at " << at;
        } else if (byte == '\n') {
            EXPECT_TRUE(at + 1 == trace.size() || startsALine(at + 1)) << "a line of a host's at " << at;
        } else {
            EXPECT_TRUE(byte == '\t' || (byte >= 0x20 && byte != 0x7F)) << "byte " << int(byte) << " at " << at;
        }
        bool const c1 = byte == 0xC2 && at + 1 < trace.size() && static_cast<unsigned char>(trace[at + 1]) < 0xA0;
        EXPECT_FALSE(c1) << "a C1 control at " << at;
    }
}

// ssh starts a ProxyCommand helper in its own process group; this one relays the connection
// and then lingers, holding it - and so the session on the server - open. The program's close
// ends the whole group.
// A hostname that prints no name, or fails, never names the machine, whatever it printed: the
// machine keeps its address as its name, said once on the console and in the trace with the
// tool's own words, and the session goes on.
TEST_F(SshTargetTest, AHostnameWithoutANameLeavesTheAddressAsTheName)
{
    struct Case
    {
        char const* hostname;
        char const* said;
    };
    Case const cases[] = {
        {":", "(it printed no name)"},
        {"echo 'hostname: permission denied' >&2; exit 1",
         "(it ended with status 1, saying 'hostname: permission denied')"},
        {"echo bogus; echo 'usage: hostname [name]' >&2; exit 2",
         "(it ended with status 2, saying 'usage: hostname [name]')"},
        {"hostname-not-here", "(it ended with status 127, saying "},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.hostname);
        SshServer& server = SshServer::Shared();
        SshClientOptions client;
        TemporaryDirectory tools("failing-hostname");
        client.remoteCommand = {"PATH=" + HostnameFirstOnPath(tools, row.hostname) + "; export PATH; exec bash --norc"};
        ShellRedirector& target = AddSshTarget(server.SshCommandText(client));
        ASSERT_TRUE(Discover(target)) << server.Log();
        EXPECT_TRUE(ErrorCodes().empty()) << ::testing::PrintToString(Log());
        EXPECT_EQ(Text(target._hostName), "127.0.0.1");
        EXPECT_EQ(Text(target.GetMachine(0)->_MachineName), "127.0.0.1");
        std::string const said = std::string("The host name of 127.0.0.1 could not be read ") + row.said;
        EXPECT_EQ(LogCount(said), 1) << ::testing::PrintToString(Log());
        EXPECT_NE(ConsoleOutput().find(said), std::string::npos) << ConsoleOutput();
        EXPECT_EQ(LogCount("Hostname '"), 0);
        target.OnClose();
    }
}

// An HP-UX host whose login shell (tcsh) has no sh on its PATH still gets the session's shell:
// the switch names the shell by its path, so a PATH the user's start files narrowed cannot keep
// it from starting, and the tools the PATH leaves out are named as they fail. The session's
// error file needs no tool of that PATH: its name still carries the login's namespace (readlink)
// and the close removes it (rm).
TEST_F(SshTargetTest, ALoginShellWithoutShOnItsPathStillStartsTheSessionsShell)
{
    ASSERT_EQ(access("/bin/tcsh", X_OK), 0) << "scripts/install-deps --for test installs the tests' login shells";
    SshServer& server = SshServer::Shared();
    TemporaryDirectory tools("hpux-without-sh");
    WriteWholeFile(tools.File("uname"), "#!/bin/dash\necho HP-UX\n", 0755);
    for (char const* tool : {"printenv", "stty"})
        ASSERT_EQ(symlink(FindProgram(tool).c_str(), tools.File(tool).c_str()), 0);
    chmod(tools.Path().c_str(), 0755);
    SshClientOptions client;
    client.remoteCommand = {"env", "PATH=" + tools.Path(), "SHELL=/bin/tcsh", "/bin/tcsh", "-i"};
    ShellRedirector& target = AddSshTarget(server.SshCommandText(client));
    ASSERT_TRUE(Discover(target)) << server.Log();
    EXPECT_TRUE(ErrorCodes().empty()) << ::testing::PrintToString(Log());
    EXPECT_EQ(LogCount("Started the session's shell without the user's start files."), 1)
        << ::testing::PrintToString(Log());
    EXPECT_EQ(LogCount("The host name of 127.0.0.1 could not be read (it ended with status 127"), 1)
        << ::testing::PrintToString(Log());
    EXPECT_EQ(LogCount("does not answer the program's commands"), 0) << ::testing::PrintToString(Log());
    EXPECT_NE(target.GetStatus(), UnixTarget::StatusError);
    std::string const errorFile = Ask(target, "echo $ostivErr");
    EXPECT_TRUE(std::regex_match(errorFile, std::regex("/tmp/ostiv\\.err\\.[0-9]+\\.[0-9a-f]+\\.[0-9]+"))) << errorFile;
    EXPECT_TRUE(std::filesystem::exists(errorFile)) << errorFile;
    target.OnClose();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(errorFile))) << errorFile;
}

TEST_F(SshTargetTest, TheCloseEndsTheChildsWholeGroupAndTheSessionOnTheServer)
{
    SshServer& server = SshServer::Shared();
    // An earlier test's login may still be closing: this one's is then the only session.
    ASSERT_TRUE(server.WaitUntilIdle(30s)) << server.SessionCount() << " session(s) before the login";
    SshClientOptions options;
    options.extraOptions = LingeringProxyOptions();
    ShellRedirector& target = AddSshTarget(server.SshCommandText(options));
    ASSERT_TRUE(Discover(target)) << server.Log();
    ASSERT_EQ(collector->Count("OnCommunicationError"), 0) << ::testing::PrintToString(Log());
    pid_t const child = target.ChildPid();
    // Whatever the outcome, nothing of the group outlives the test.
    std::shared_ptr<void> const sweep(nullptr, [child](void*) {
        for (pid_t pid : ProcessesInGroup(child))
            kill(pid, SIGKILL);
    });
    EXPECT_EQ(getpgid(child), child);
    ASSERT_GE(ProcessesInGroup(child).size(), 3u) << "ssh and its helper";
    EXPECT_EQ(server.SessionCount(), 1);
    int const outstanding = ShellRedirector::OutstandingProcs();

    target.ShutdownTarget();
    ASSERT_TRUE(collector->PumpUntil([&] { return ShellRedirector::OutstandingProcs() == outstanding - 1; }, 30s));
    EXPECT_TRUE(IsReaped(child));
    EXPECT_TRUE(collector->PumpUntil([&] { return ProcessesInGroup(child).empty(); }, 60s));
    EXPECT_TRUE(collector->PumpUntil([&] { return server.SessionCount() == 0; }, 60s)) << server.Log();
}

// The host's session ends while the close's clean-up runs over the shell: the clean-up's next
// command fails at once and the connection check tells the clean-up the shell is gone; the
// application, closing the target, hears of no error; nothing logs in again; ssh ends with its
// group.
TEST_F(SshTargetTest, AShellLostMidwayThroughTheCloseEndsTheCloseWithoutALoginOrAnError)
{
    SshServer& server = SshServer::Shared();
    ShellRedirector& target = AddSshTarget(server.SshCommandText());
    ASSERT_TRUE(Discover(target)) << server.Log();
    ASSERT_EQ(collector->Count("OnCommunicationError"), 0) << ::testing::PrintToString(Log());
    pid_t const child = target.ChildPid();
    int const outstanding = ShellRedirector::OutstandingProcs();
    size_t const logBefore = server.Log().size();
    struct
    {
        bool thereBefore = false;
        std::string first;
        std::string second;
        bool thereAfter = true;
        std::chrono::steady_clock::duration secondTook{};
    } seen;
    script.onCleanup = [&](UnixTarget&) {
        seen.thereBefore = target.CheckConnectionStatus();
        seen.first = Ask(target, "echo one");
        KillSession(target, server);
        auto const start = std::chrono::steady_clock::now();
        // A time-out far longer than the bound below, so that a loaded machine cannot blur the two.
        seen.second = Ask(target, "echo two", 300);
        seen.secondTook = std::chrono::steady_clock::now() - start;
        seen.thereAfter = target.CheckConnectionStatus();
    };

    target.ShutdownTarget();
    ASSERT_TRUE(collector->PumpUntil([&] { return ShellRedirector::OutstandingProcs() == outstanding - 1; }, 120s));
    script.onCleanup = nullptr;
    EXPECT_TRUE(seen.thereBefore);
    EXPECT_EQ(seen.first, "one");
    EXPECT_EQ(seen.second, "<failed>");
    // Not the command's time-out: the end of the session is met as it happens.
    EXPECT_LT(seen.secondTook, 60s);
    EXPECT_FALSE(seen.thereAfter);
    EXPECT_TRUE(IsReaped(child));
    EXPECT_TRUE(ProcessesInGroup(child).empty());
    EXPECT_EQ(target.MasterFd(), -1);
    collector->PumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(collector->Count("OnCommunicationError"), 0) << ::testing::PrintToString(Log());
    EXPECT_EQ(LogCount("Reconnecting"), 0);
    EXPECT_EQ(server.Log().find("Accepted publickey", logBefore), std::string::npos) << server.Log();
}

TEST_F(SshTargetTest, ALostSessionIsReportedOnceAndTheNextPollLogsInAgainPastTheBanner)
{
    SshServer::Options options;
    options.banner = "Authorised use only.\nThis banner mentions a password.\n";
    SshServer server(options);
    ShellRedirector& target = AddSshTarget(server.SshCommandText());
    // The login shell prints nothing until its profile has run, which takes many seconds on a
    // loaded machine: the new login waits as long as the first one may.
    target.waits.reconnectTurns = 60;
    ASSERT_TRUE(Discover(target)) << server.Log();
    ASSERT_EQ(target.GetStatus(), UnixTarget::StatusReady);
    int const before = ShellRedirector::OutstandingProcs();

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        pid_t const oldChild = target.ChildPid();
        KillSession(target, server);
        Poll(target, round);
        EXPECT_TRUE(IsReaped(oldChild));
        ASSERT_EQ(ErrorCodes(), std::vector<int>(static_cast<size_t>(round), 0x400007D2))
            << ::testing::PrintToString(Log());
        EXPECT_EQ(collector->Count("OnDevicePollResultReceived"), round);
        EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReady);
        EXPECT_FALSE(target.HasPendingError());
        EXPECT_EQ(ShellRedirector::OutstandingProcs(), before);
    }
    EXPECT_EQ(Ask(target, "echo ${HISTFILE-unset}"), "unset");
    // Closed while this test's server runs: the login removes what it made on the host.
    target.OnClose();
}

TEST_F(SshTargetTest, APresetLoginOfAShUserGetsBashBackAfterAReconnection)
{
    SshServer::Options options;
    options.passwordUser = true;
    options.passwordUserShell = "/bin/sh";
    SshServer server(options);
    SshClientOptions client;
    client.auth = SshAuth::Password;
    ShellRedirector& target = AddSshTarget(server.SshCommandText(client));
    target.PresetUsernameAndPassword(String(server.PasswordUser().c_str()), String(server.Password().c_str()));
    ASSERT_TRUE(Discover(target)) << server.Log();
    ASSERT_EQ(collector->Count("OnCommunicationError"), 0) << ::testing::PrintToString(Log());
    EXPECT_EQ(Text(target._shellUser), server.PasswordUser());
    EXPECT_NE(Ask(target, "echo ${BASH_VERSION:-none}"), "none");

    KillSession(target, server);
    Poll(target, 1);
    EXPECT_EQ(ErrorCodes(), std::vector<int>{0x400007D2});
    EXPECT_EQ(collector->Count("OnDevicePollResultReceived"), 1);
    std::string const version = Ask(target, "echo ${BASH_VERSION:-none}");
    EXPECT_NE(version, "none");
    EXPECT_NE(version, "<failed>");
    EXPECT_EQ(Ask(target, "echo ${HISTFILE-unset}"), "unset");
    for (std::string const& line : Log())
        EXPECT_EQ(line.find(server.Password()), std::string::npos) << line;
}

TEST_F(SshTargetTest, TheHostQuestionIsAnsweredByTheUserOnceAndNeverReplayed)
{
    SshServer& server = SshServer::Shared();
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string const line = "ssh -F /dev/null -p " + std::to_string(server.Port()) +
                             " -o UserKnownHostsFile=/dev/null -o GlobalKnownHostsFile=/dev/null"
                             " -o StrictHostKeyChecking=ask -i " +
                             server.ClientKeyPath() + " -o IdentitiesOnly=yes " + server.LoginUser() + "@127.0.0.1";
    ShellRedirector& target = AddSshTarget(line);
    target.SetConsole(slave, _console.Screen());
    std::string const logBefore = server.Log();

    target.BeginAuthenticate(CanBeNull<Credentials>());
    auto const deadline = std::chrono::steady_clock::now() + 30s;
    while (ConsoleOutput().find("continue connecting") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(ConsoleOutput().find("continue connecting"), std::string::npos) << ConsoleOutput();
    ASSERT_EQ(write(master, "yes\n", 4), 4);
    ASSERT_TRUE(collector->PumpUntilCount("OnAutheticationComplete", 1, 60s)) << ConsoleOutput();
    EXPECT_EQ(target.Prompts().Count(), 0);

    KillSession(target, server);
    Poll(target, 1);
    EXPECT_EQ(ErrorCodes(), (std::vector<int>{0x400007D2, 0x400007D0}));
    EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReconnecting);
    EXPECT_EQ(collector->Count("OnDevicePollResultReceived"), 0);
    std::string const log = server.Log().substr(logBefore.size());
    size_t logins = 0;
    for (size_t at = log.find("Accepted publickey"); at != std::string::npos;
         at = log.find("Accepted publickey", at + 1))
        ++logins;
    EXPECT_EQ(logins, 1u) << log;
    close(master);
    close(slave);
}

// A host that asks something before its shell reads commands - a start file's "Press Enter", a
// forced command's menu - in an attended login, typed or replayed from a saved password: its
// question reaches the console (its escapes as \xNN) however the reads and the take-over meet,
// the user's answer typed there reaches the host, and nothing the program types does; the
// session then begins. The answer is never replayed.
TEST_F(SshTargetTest, AHostsQuestionAtTheLoginIsShownAndAnsweredThroughTheTerminal)
{
    SshServer& server = SshServer::Shared();
    ASSERT_TRUE(server.HasPasswordUser()) << "the saved password is a throw-away user's, which needs root";
    TemporaryDirectory folder("ssh-login-question");
    chmod(folder.Path().c_str(), 0755);
    char const* const keyPrompt =
        "printf 'Press Enter to continue'; IFS= read -r key; printf '%s\\n' \"$key\" >>\"$1\"";
    struct Case
    {
        char const* name;
        // Runs before the shell with the file that keeps every line the host read as "$1".
        char const* script;
        char const* question;
        char const* typed;
        bool savedPassword = false;
    } const cases[] = {
        {"a key prompt", keyPrompt, "Press Enter to continue", "\n"},
        {"a menu",
         "while :; do printf '1) Shell\\n2) Quit\\n\\033[1mChoice:\\033[0m '; IFS= read -r choice || exit 1;"
         " printf '%s\\n' \"$choice\" >>\"$1\"; case $choice in 1) break ;; 2) exit 0 ;; esac; done",
         "Choice: ", "1\n"},
        {"a key prompt after a saved password", keyPrompt, "Press Enter to continue", "\n", true},
        // Asked after a moment's work, when the host has been quiet a while.
        {"a password read without echo after a second's work",
         "sleep 1; stty -echo; printf 'Password: '; IFS= read -r key; stty echo; printf '%s\\n' \"$key\" >>\"$1\"",
         "Password: ", "hunter2\n"},
        {"a choice after a second's work",
         "sleep 1; printf 'Select [1-3]: '; IFS= read -r key; printf '%s\\n' \"$key\" >>\"$1\"", "Select [1-3]: ",
         "2\n"},
        {"yes or no after a second's work",
         "sleep 1; printf 'Proceed (yes/no)? '; IFS= read -r key; printf '%s\\n' \"$key\" >>\"$1\"",
         "Proceed (yes/no)? ", "yes\n"},
        {"a question that ends in a prompt's mark",
         "printf 'Enter project number> '; IFS= read -r key; printf '%s\\n' \"$key\" >>\"$1\"",
         "Enter project number> ", "7\n"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        std::string const script = folder.File("login.sh");
        std::string const answers = folder.File("answers");
        // The password's user writes there too.
        WriteWholeFile(answers, "", 0666);
        chmod(answers.c_str(), 0666);
        // The shell's start file aliases echo: the probe is typed past it.
        std::string const startFile = folder.File("bashrc");
        WriteWholeFile(startFile, "alias echo='printf \"aliased\\n\"'\n", 0644);
        WriteWholeFile(script,
                       std::string(row.script) + "\nexec env PS1='$ ' bash --noprofile --rcfile " + startFile + " -i\n",
                       0755);
        int master = -1;
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        SshClientOptions client;
        client.remoteCommand = {"exec /bin/sh " + script + " " + answers};
        if (row.savedPassword)
            client.auth = SshAuth::Password;
        ShellRedirector& target = AddSshTarget(server.SshCommandText(client));
        if (row.savedPassword)
            target.PresetUsernameAndPassword(String(server.PasswordUser().c_str()), String(server.Password().c_str()));
        target.SetConsole(slave, _console.Screen());
        // A host quiet for a moment is no shell without a prompt.
        target.waits.selectSeconds = 30;
        int const savedAnswers = target.Prompts().Count();
        _shown.clear();
        int const completed = collector->Count("OnAutheticationComplete");
        size_t const errorsBefore = ErrorCodes().size();
        target.BeginAuthenticate(CanBeNull<Credentials>());
        ASSERT_TRUE(collector->PumpUntil([&] { return ConsoleOutput().find(row.question) != std::string::npos; }, 60s))
            << ConsoleOutput();
        ASSERT_EQ(write(master, row.typed, std::strlen(row.typed)), static_cast<ssize_t>(std::strlen(row.typed)));
        ASSERT_TRUE(AwaitOutcome(completed, errorsBefore)) << ConsoleOutput();
        ASSERT_EQ(ErrorCodes().size(), errorsBefore) << ConsoleOutput() << ::testing::PrintToString(Log());
        EXPECT_EQ(ReadWholeFile(answers), row.typed);
        EXPECT_EQ(Ask(target, "echo \"$PS1\""), "$ ");
        EXPECT_EQ(target.Prompts().Count(), savedAnswers);
        std::string const shown = ConsoleOutput();
        EXPECT_EQ(shown.find(row.question), shown.rfind(row.question)) << shown;
        for (size_t at = 0; at < shown.size(); ++at) {
            unsigned char const byte = static_cast<unsigned char>(shown[at]);
            bool const lineEnd = byte == '\n' || (byte == '\r' && at + 1 < shown.size() && shown[at + 1] == '\n');
            EXPECT_TRUE(lineEnd || byte == '\t' || (byte >= 0x20 && byte != 0x7F)) << int(byte) << " at " << at;
        }
        collector->RemoveTarget(NeverNull<Target>(&target));
        close(master);
        close(slave);
    }
}

// An attended login at a line that may be a question: the program types nothing there, and
// where the line shows nothing of the login the console says in one line what it waits for and
// how the user marks the line as the prompt. An empty line at a question asked again marks
// nothing, nor one where nothing is drawn (a silent read, which may ask again or be followed by
// a question): following the console's advice at a silent line gives the program's line to
// nobody. A read's question after a carriage return (printf's, a wiped progress line's, zsh's
// vared and select) is no prompt of zsh's. The host gets exactly the user's lines, and none of
// them - nor their echo - reaches the trace, a PIN typed without echo not even the console.
TEST_F(SshTargetTest, AnAttendedLoginTypesNothingIntoALineInDoubtAndTracesNothingTheUserTyped)
{
    SshServer& server = SshServer::Shared();
    TemporaryDirectory folder("ssh-login-doubt");
    chmod(folder.Path().c_str(), 0755);
    std::string const doubt = "press Enter on an empty line";
    char const* const silent = "has shown nothing for";
    struct Step
    {
        // What the console shows (once more) before the user types the line.
        char const* shown;
        char const* line;
    };
    struct Case
    {
        char const* name;
        // Runs before the shell with the file that keeps every line the host read as "$1".
        char const* script;
        std::vector<Step> steps;
        char const* answers;
        bool said;
        char const* shell = "exec env PS1='$ ' bash --noprofile --norc -i\n";
    } const cases[] = {
        {"a question asked again after an empty line",
         "while :; do printf 'Which server '; IFS= read -r s; [ -n \"$s\" ] && break; done; "
         "printf '%s\\n' \"$s\" >>\"$1\"",
         {{"Which server ", "\n"}, {"Which server ", "db-answer-7\n"}}, "db-answer-7\n", false},
        {"a PIN read without echo after a prompt's mark",
         "stty -echo; printf 'PIN> '; IFS= read -r pin; stty echo; printf '%s\\n' \"$pin\" >>\"$1\"",
         {{"PIN> ", "4711-pin\n"}}, "4711-pin\n", false},
        {"a silent PIN read that asks again, the advice followed",
         "stty -echo; while :; do IFS= read -r pin; [ -n \"$pin\" ] && break; done; stty echo; "
         "printf '%s\\n' \"$pin\" >>\"$1\"",
         {{silent, "\n"}, {silent, "4711-pin\n"}}, "4711-pin\n", false},
        {"a silent read, then a question after a second's work",
         "IFS= read -r a; printf '%s\\n' \"$a\" >>\"$1\"; sleep 1; printf 'Which server '; IFS= read -r s; "
         "printf '%s\\n' \"$s\" >>\"$1\"",
         {{silent, "\n"}, {"Which server ", "db-answer-7\n"}}, "\ndb-answer-7\n", false},
        {"a line of words that show nothing of the login",
         "printf 'host> '; IFS= read -r h; printf '%s\\n' \"$h\" >>\"$1\"", {{"host> ", "db-answer-7\n"}},
         "db-answer-7\n", true},
        {"a question after a carriage return", "printf '\\rchoice# '; IFS= read -r c; printf '%s\\n' \"$c\" >>\"$1\"",
         {{"choice# ", "db-answer-7\n"}}, "db-answer-7\n", true},
        {"a question after a wiped progress line",
         "printf 'Syncing 45%%\\rSyncing 100%%\\r%80s\\renv# ' ''; IFS= read -r e; printf '%s\\n' \"$e\" >>\"$1\"",
         {{"env# ", "db-answer-7\n"}}, "db-answer-7\n", true},
        {"zsh's vared", "zsh -f -i -c 'v=; vared -p \"choice# \" v; printf \"%s\\n\" \"$v\" >>\"$0\"' \"$1\"",
         {{"choice# ", "db-answer-7\n"}}, "db-answer-7\n", true},
        {"zsh's select", "zsh -f -i -c 'PS3=\"host# \"; select h in db web; do printf \"%s\\n\" \"$h\" >>\"$0\"; "
                         "break; done' \"$1\"",
         {{"host# ", "2\n"}}, "web\n", true},
        {"a prompt of no usual form marked by an empty line", "", {{"srv> ", "\n"}}, "", true,
         "exec env PS1='srv> ' bash --noprofile --norc -i\n"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        std::string const script = folder.File("login.sh");
        std::string const answers = folder.File("answers");
        WriteWholeFile(answers, "", 0644);
        WriteWholeFile(script, std::string(row.script) + "\n" + row.shell, 0755);
        int master = -1;
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        SshClientOptions client;
        client.remoteCommand = {"exec /bin/sh " + script + " " + answers};
        ShellRedirector& target = AddSshTarget(server.SshCommandText(client));
        target.SetConsole(slave, _console.Screen());
        size_t const logBefore = Log().size();
        _shown.clear();
        int const completed = collector->Count("OnAutheticationComplete");
        size_t const errorsBefore = ErrorCodes().size();
        target.BeginAuthenticate(CanBeNull<Credentials>());
        auto const count = [&](std::string const& text) { return ShownCount(text); };
        for (size_t step = 0; step < row.steps.size(); ++step) {
            // The line is shown (again), and said to be in doubt where it shows nothing of the login.
            std::string const awaited = row.steps[step].shown;
            size_t const before = static_cast<size_t>(std::count_if(
                row.steps.begin(), row.steps.begin() + static_cast<std::ptrdiff_t>(step),
                [&](Step const& earlier) { return awaited == earlier.shown; }));
            ASSERT_TRUE(collector->PumpUntil(
                [&] { return count(awaited) > before && (!row.said || count(doubt) > step); }, 60s))
                << ConsoleOutput();
            char const* const line = row.steps[step].line;
            ASSERT_EQ(write(master, line, std::strlen(line)), static_cast<ssize_t>(std::strlen(line)));
        }
        ASSERT_TRUE(AwaitOutcome(completed, errorsBefore)) << ConsoleOutput();
        ASSERT_EQ(ErrorCodes().size(), errorsBefore) << ConsoleOutput() << ::testing::PrintToString(Log());
        EXPECT_EQ(ReadWholeFile(answers), row.answers);
        EXPECT_EQ(Ask(target, "echo taken"), "taken");
        std::string const shown = ConsoleOutput();
        if (!row.said) {
            EXPECT_EQ(shown.find(doubt), std::string::npos) << shown;
        }
        EXPECT_EQ(shown.find("4711"), std::string::npos) << shown;
        std::vector<std::string> const log = Log();
        for (size_t at = logBefore; at < log.size(); ++at)
            for (char const* typed : {"db-answer-7", "4711"})
                EXPECT_EQ(log[at].find(typed), std::string::npos) << log[at];
        collector->RemoveTarget(NeverNull<Target>(&target));
        close(master);
        close(slave);
    }
}

// Every prompt people use is taken over as soon as the host waits there, attended or not: the
// usual shells' marks in colour with a title and a right prompt, oh-my-zsh's arrow, a pure-style
// mark, a theme's arrow or powerline glyph alone, the host's name as the login knows it (here
// its configured name) bracketed, parenthesised or before a colon. A prompt that shows nothing of
// the login is said to be in doubt and taken once the user's empty line made the host draw it
// again (zsh switching bracketed paste off and on around it). The attended console shows the
// prompt as a terminal does: no colour, title, bracketed paste or carriage return printed as
// escapes.
TEST_F(SshTargetTest, EveryUsualPromptIsTakenOverAndAnyOtherOnceTheUsersEmptyLineDrawsItAgain)
{
    SshServer& server = SshServer::Shared();
    TemporaryDirectory folder("ssh-login-prompts");
    chmod(folder.Path().c_str(), 0755);
    struct Case
    {
        char const* name;
        char const* shell;
        char const* startFile;
        // The user presses Enter once the prompt shows.
        bool enter = false;
    } const cases[] = {
        {"oh-my-zsh's arrow in colour", "zsh", "PROMPT=$'%{\\e[1;32m%}\xE2\x9E\x9C  %{\\e[36m%}%c%{\\e[0m%} '\n"},
        {"a pure-style mark and a right prompt", "zsh", "PROMPT=$'\xE2\x9D\xAF '; RPROMPT='[%*]'\n"},
        {"a bracketed host in colour with a title", "bash",
         "PS1='\\[\\e]0;lnx01:~\\a\\e[1;34m\\][lnx01:~]\\[\\e[0m\\] '\n"},
        {"a parenthesised host", "bash", "PS1='(lnx01) '\n"},
        {"the host's name before a colon", "bash", "PS1='lnx01: '\n"},
        {"a virtual environment before a bracketed host", "bash", "PS1='(venv) [lnx01:~] '\n"},
        {"a theme's arrow alone", "bash", "PS1='\xE2\x86\x92 '\n"},
        {"a powerline glyph in colour", "bash", "PS1='\\[\\e[0;34m\\]\xEE\x82\xB0\\[\\e[0m\\] '\n"},
        {"a prompt of no usual form", "bash", "PS1='srv> '\n", true},
        {"zsh's prompt of no usual form", "zsh", "PROMPT='srv> '\n", true},
        // bash as a login shell with no start files: "-bash-5.2$ ".
        {"a login shell's default prompt", "login-bash", ""},
    };
    for (Case const& row : cases)
        for (bool const unattended : {false, true}) {
            // Nobody presses Enter in an unattended run.
            if (row.enter && unattended)
                continue;
            SCOPED_TRACE(std::string(row.name) + (unattended ? ", unattended" : ""));
            WriteWholeFile(folder.File("rc"), row.startFile, 0644);
            WriteWholeFile(folder.File(".zshrc"), row.startFile, 0644);
            std::string const script = folder.File("login.sh");
            std::string const shell = row.shell;
            WriteWholeFile(script,
                           shell == "zsh"          ? "exec env LANG=C.UTF-8 ZDOTDIR='" + folder.Path() + "' zsh -i\n"
                           : shell == "login-bash" ? "exec env -u PS1 bash -c 'exec -a -bash bash --noprofile --norc -i'\n"
                                                   : "exec bash --noprofile --rcfile '" + folder.File("rc") + "' -i\n",
                           0755);
            int master = -1;
            int slave = -1;
            ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
            SshClientOptions client;
            client.remoteCommand = {"exec /bin/sh " + script};
            ShellRedirector& target = AddSshTarget(server.SshCommandText(client));
            target.SetConfiguredName(StaticString("lnx01"));
            if (unattended)
                target.SetUnattended(true);
            else
                target.SetConsole(slave, _console.Screen());
            target.waits.unattendedLoginSeconds = 3600;
            _shown.clear();
            int const completed = collector->Count("OnAutheticationComplete");
            size_t const errorsBefore = ErrorCodes().size();
            target.BeginAuthenticate(CanBeNull<Credentials>());
            if (row.enter) {
                ASSERT_TRUE(collector->PumpUntil(
                    [&] { return ConsoleOutput().find("press Enter on an empty line") != std::string::npos; }, 60s))
                    << ConsoleOutput();
                ASSERT_EQ(write(master, "\n", 1), 1);
            }
            // A prompt not taken would be waited at for good.
            ASSERT_TRUE(collector->PumpUntil(
                [&] {
                    return collector->Count("OnAutheticationComplete") > completed ||
                           ErrorCodes().size() > errorsBefore;
                },
                30s))
                << ConsoleOutput();
            ASSERT_EQ(ErrorCodes().size(), errorsBefore) << ConsoleOutput() << ::testing::PrintToString(Log());
            EXPECT_EQ(Ask(target, "echo taken"), "taken");
            std::string const shown = ConsoleOutput();
            for (char const* escaped : {"\\x1B", "\\x0D", "\\x07"})
                EXPECT_EQ(shown.find(escaped), std::string::npos) << escaped << " in:\n" << shown;
            collector->RemoveTarget(NeverNull<Target>(&target));
            close(master);
            close(slave);
        }
}

// A host silent after its discovery (here its ssh client stopped): the command that met the
// silence and the seconds it waited are the cause the user reads.
TEST_F(SshTargetTest, AHostSilentAfterItsDiscoveryIsSaidWithTheCommandAndItsWait)
{
    SshServer& server = SshServer::Shared();
    ShellRedirector& target = AddSshTarget(server.SshCommandText());
    ASSERT_TRUE(Discover(target)) << server.Log();
    ASSERT_TRUE(ErrorCodes().empty()) << ::testing::PrintToString(Log());
    ASSERT_EQ(kill(target.ChildPid(), SIGSTOP), 0);
    EXPECT_EQ(Ask(target, "echo test", 2), "<failed>");
    kill(target.ChildPid(), SIGCONT);
    EXPECT_FALSE(target.CheckConnectionStatus());
    ASSERT_TRUE(collector->PumpUntilCount("OnCommunicationError", 1, 30s));
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(collector->Callbacks("OnCommunicationError")[0].text,
              "The command 'echo test' on " + std::string(host) +
                  " got no answer within 2 seconds: the host or the connection went silent.");
    target.OnClose();
}

TEST_F(SshTargetTest, AMissingSshFailsTheLoginWithItsReason)
{
    int const before = ShellRedirector::OutstandingProcs();
    ShellRedirector& target = AddSshTarget("ssh host", "/nonexistent/ssh");
    ASSERT_TRUE(Discover(target));
    EXPECT_EQ(ErrorCodes(), std::vector<int>{0x200007D0});
    EXPECT_EQ(collector->Callbacks("OnCommunicationError")[0].text, "Failed to connect with remote server.\n");
    std::string const shown = ConsoleOutput();
    size_t const at = shown.find("Failed to execvp /nonexistent/ssh");
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_EQ(shown.find("Failed to execvp", at + 1), std::string::npos) << shown;
    EXPECT_EQ(target.GetStatus(), UnixTarget::StatusError);
    target.OnClose();
    EXPECT_EQ(ShellRedirector::OutstandingProcs(), before);
}

// The ssh child's start short of descriptors: the pseudo-terminal's open (none free) and the pipe
// that starts the child (only the terminal's one free) each fail in their own words followed by
// the open-file limit, as the failure that ends the run, and leave no descriptor open.
TEST_F(SshTargetTest, AStartShortOfDescriptorsNamesTheOpenFileLimitAndLeaksNothing)
{
    struct Case
    {
        int free;
        char const* text;
    } const cases[] = {
        {0, "Error: Failed to open /dev/ptmx.  Cannot create pseudo-terminal.\n"},
        {1, "Error: Failed to fork process.  Cannot create pseudo-terminal.\n"},
    };
    std::string const command = SshServer::Shared().SshCommandText();
    auto const openDescriptors = [] {
        int count = 0;
        for (int fd = 0; fd < 4096; ++fd)
            count += fcntl(fd, F_GETFD) != -1;
        return count;
    };
    for (Case const& c : cases) {
        ShellRedirector& target = AddSshTarget(command);
        size_t const before = collector->Callbacks("OnCommunicationError").size();
        int const open = openDescriptors();
        int limit = 0;
        bool started = true;
        {
            DescriptorShortage shortage(c.free);
            limit = shortage.Limit();
            started = target.Initialize();
        }
        EXPECT_FALSE(started) << c.free;
        EXPECT_EQ(openDescriptors(), open) << c.free;
        ASSERT_TRUE(collector->PumpUntil(
            [&] { return collector->Callbacks("OnCommunicationError").size() > before; }, 30s));
        Callback const reported = collector->Callbacks("OnCommunicationError").back();
        EXPECT_EQ(reported.code, UnixTarget::ErrorOutOfDescriptors);
        EXPECT_EQ(reported.text, std::string(c.text) +
                                     "The program ran short of open files: the open-file limit (ulimit -n) is " +
                                     std::to_string(limit) + ". Raise it and run again.\n");
        EXPECT_EQ(target.GetStatus(), UnixTarget::StatusError);
        target.OnClose();
    }
}

TEST_F(SshTargetTest, EightTargetsLoggingInAtOnceEachGetTheirOwnTerminal)
{
    SshServer& server = SshServer::Shared();
    std::vector<ShellRedirector*> targets;
    for (int i = 0; i < 8; ++i)
        targets.push_back(&AddSshTarget(server.SshCommandText()));
    for (ShellRedirector* target : targets)
        target->BeginAuthenticate(CanBeNull<Credentials>());
    ASSERT_TRUE(collector->PumpUntilCount("OnAutheticationComplete", 8, 120s)) << server.Log();
    EXPECT_EQ(collector->Count("OnCommunicationError"), 0);
    std::set<std::string> sessions;
    for (ShellRedirector* target : targets)
        sessions.insert(Ask(*target, "tty"));
    EXPECT_EQ(sessions.size(), 8u);
}

TEST_F(SshTargetTest, ACloseDuringASilentReconnectionEndsWithinOneTurn)
{
    // A "client" that never says anything.
    ShellRedirector& target = AddSshTarget("1000", "/bin/sleep");
    target.waits.selectSeconds = 1;
    target.waits.reconnectTurns = 101;
    target.PresetUsernameAndPassword(StaticString("u"), StaticString("p"));
    int const before = ShellRedirector::OutstandingProcs();
    target.BeginAuthenticate(CanBeNull<Credentials>());
    // The preset login is replayed over a fresh child: its first silent turn has passed.
    ASSERT_TRUE(collector->PumpUntil([&] { return LogCount("No response from SSH server.") >= 1; }, 30s));
    EXPECT_EQ(ShellRedirector::OutstandingProcs(), before + 1);
    pid_t const child = target.ChildPid();
    auto const start = std::chrono::steady_clock::now();
    collector->RemoveTarget(NeverNull<Target>(&target));
    ASSERT_TRUE(collector->PumpUntil([&] { return ShellRedirector::OutstandingProcs() == before; }, 90s));
    // Far from the 101 turns a close that waited the reconnection out would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_TRUE(IsReaped(child));
    EXPECT_EQ(collector->Count("OnCommunicationError"), 0);
}

// A login whose shell draws no prompt at all: the console's advice comes, and an Enter there
// marks nothing (a silent read would take the program's line as well); once the user gives the
// shell a prompt, the program takes it, logs in (by key, or replaying a saved password) and
// measures.
TEST_F(SshTargetTest, ALoginThatPrintsNothingIsTypedIntoOnlyOnceItDrawsAPrompt)
{
    SshServer& server = SshServer::Shared();
    ASSERT_TRUE(server.HasPasswordUser()) << "the replayed login is a throw-away user's, which needs root";
    for (SshAuth auth : {SshAuth::Key, SshAuth::Password}) {
        SCOPED_TRACE(auth == SshAuth::Key ? "key" : "saved password");
        SshClientOptions client;
        client.auth = auth;
        client.remoteCommand = {"exec env PS1= /bin/bash --norc --noprofile -i"};
        ShellRedirector& target = AddSshTarget(server.SshCommandText(client));
        if (auth == SshAuth::Password)
            target.PresetUsernameAndPassword(String(server.PasswordUser().c_str()),
                                             String(server.Password().c_str()));
        int master = -1;
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        target.SetConsole(slave, _console.Screen());
        target.waits.selectSeconds = 1;
        _shown.clear();
        int const polled = collector->Count("OnDevicePollResultReceived");
        int const completed = collector->Count("OnAutheticationComplete");
        auto const advised = [&] {
            std::string const shown = ConsoleOutput();
            size_t const first = shown.find("has shown nothing for 1 seconds");
            return first == std::string::npos ? 0 : shown.find("has shown nothing for 1 seconds", first + 1) ==
                                                            std::string::npos ? 1 : 2;
        };
        size_t const logBefore = Log().size();
        target.BeginAuthenticate(CanBeNull<Credentials>());
        ASSERT_TRUE(collector->PumpUntil([&] { return advised() >= 1; }, 60s)) << ConsoleOutput();
        ASSERT_EQ(write(master, "\n", 1), 1);
        // Said again after the user's line: the shell still shows nothing, and nothing was typed.
        ASSERT_TRUE(collector->PumpUntil([&] { return advised() >= 2; }, 60s)) << ConsoleOutput();
        EXPECT_EQ(collector->Count("OnAutheticationComplete"), completed);
        std::vector<std::string> const log = Log();
        for (size_t at = logBefore; at < log.size(); ++at)
            EXPECT_EQ(log[at].find("probing the login shell"), std::string::npos) << log[at];
        std::string const prompt = "PS1='$ '\n";
        ASSERT_EQ(write(master, prompt.data(), prompt.size()), static_cast<ssize_t>(prompt.size()));
        ASSERT_TRUE(collector->PumpUntil([&] { return collector->Count("OnAutheticationComplete") > completed; }, 60s))
            << ConsoleOutput() << ::testing::PrintToString(Log());
        ASSERT_TRUE(ErrorCodes().empty()) << ::testing::PrintToString(Log());
        EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReady);
        // The session's own shell, not the login shell: it reads no start files and carries the
        // program's prompt.
        EXPECT_EQ(Ask(target, "echo \"[$PS1]\""), "[$ ]");
        Poll(target, 1);
        EXPECT_TRUE(collector->PumpUntil(
            [&] { return collector->Count("OnDevicePollResultReceived") == polled + 1; }, 30s));
        target.OnClose();
        close(master);
        close(slave);
    }
}

// In an unattended run nobody can answer a login: one that answers nothing within the bound is
// given up, named by its configured name with its address beside it (else by the address), as a
// login that failed - whether ssh never
// reached the host, a password prompt waits, or the shell drops what it is sent. Only the bound
// ends each wait (a command's own time-out is longer), and nothing of the login stays on the host.
// An attended login goes on waiting past the bound, saying so, while the user may still type.
TEST_F(SshTargetTest, AnUnattendedLoginThatAnswersNothingIsGivenUpAtItsBound)
{
    SshServer& server = SshServer::Shared();
    ASSERT_TRUE(server.HasPasswordUser()) << "the password prompt is a throw-away user's, which needs root";
    constexpr int Bound = 6;
    struct Case
    {
        char const* name;
        SshClientOptions client;
        bool unattended;
        // The host's name in the saved configuration; empty for a command line typed at the menu.
        char const* configuredName = "";
        char const* named = "127.0.0.1";
        // What the message quotes of the host's last words: what waited for an answer.
        std::string printedLast = "";
    };
    SshClientOptions neverConnects;
    // ssh waits for a server's greeting that never comes, silent and never raw.
    neverConnects.extraOptions = {"-o", "ProxyCommand=sh -c 'cat >/dev/null'"};
    SshClientOptions passwordPrompt;
    passwordPrompt.auth = SshAuth::Password;
    SshClientOptions dropsInput;
    dropsInput.remoteCommand = {"exec cat >/dev/null"};
    Case const cases[] = {
        {"a connection that never begins", neverConnects, true},
        {"a password prompt nobody answers", passwordPrompt, true, "", "127.0.0.1",
         " The host printed last: '" + server.PasswordUser() + "@127.0.0.1's password:'."},
        {"a shell that reads and drops its input", dropsInput, true, "", "127.0.0.1", " It showed no prompt."},
        {"a configured host whose shell drops its input", dropsInput, true, "mute01", "mute01 (127.0.0.1)",
         " It showed no prompt."},
        {"a connection that never begins, attended", neverConnects, false},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(server.WaitUntilIdle(30s)) << server.SessionCount() << " session(s) before the login";
        _shown.clear();
        size_t const errorsBefore = collector->Callbacks("OnCommunicationError").size();
        ShellRedirector& target = AddSshTarget(server.SshCommandText(row.client));
        target.SetUnattended(row.unattended);
        target.SetConfiguredName(StaticString(row.configuredName));
        target.waits.unattendedLoginSeconds = Bound;
        target.waits.commandTimeoutSeconds = 600;
        auto const start = std::chrono::steady_clock::now();
        target.BeginAuthenticate(CanBeNull<Credentials>());
        if (!row.unattended) {
            // Past the bound, still waiting: the message comes every selectSeconds (2).
            ASSERT_TRUE(collector->PumpUntil(
                [&] {
                    std::string const shown = ConsoleOutput();
                    size_t const first = shown.find("No response from the SSH connection");
                    return first != std::string::npos &&
                           shown.find("No response from the SSH connection", first + 1) != std::string::npos &&
                           std::chrono::steady_clock::now() - start > std::chrono::seconds(Bound + 1);
                },
                60s));
            EXPECT_EQ(collector->Callbacks("OnCommunicationError").size(), errorsBefore)
                << ::testing::PrintToString(Log());
            EXPECT_EQ(target.GetStatus(), UnixTarget::StatusDiscovering);
            collector->RemoveTarget(NeverNull<Target>(&target));
            continue;
        }
        ASSERT_TRUE(collector->PumpUntil(
            [&] { return collector->Callbacks("OnCommunicationError").size() > errorsBefore; }, 120s));
        auto const waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::seconds(Bound));
        EXPECT_LT(waited, std::chrono::seconds(Bound + 60));
        std::vector<Callback> errors = collector->Callbacks("OnCommunicationError");
        errors.erase(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errorsBefore));
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(Log());
        EXPECT_EQ(errors[0].code, UnixTarget::ErrorLogin);
        EXPECT_EQ(errors[0].text, "The login of " + std::string(row.named) +
                                      " answered nothing within 6 seconds, and nobody watches this run to answer "
                                      "it: the host is given up." + row.printedLast);
        EXPECT_EQ(target.GetStatus(), UnixTarget::StatusError);
        pid_t const child = target.ChildPid();
        collector->RemoveTarget(NeverNull<Target>(&target));
        EXPECT_TRUE(collector->PumpUntil([&] { return IsReaped(child); }, 30s));
        EXPECT_TRUE(collector->PumpUntil([&] { return server.SessionCount() == 0; }, 30s)) << server.Log();
    }
}

// A start file that asks a question on a later login only (a marker made after the first one),
// at once or after a second's work: the reconnection types nothing into it, however long the
// host has been quiet, and gives the host up at the login's bound with the question quoted;
// the same start file without its question logs in again as ever. Nothing is left on the host.
TEST_F(SshTargetTest, AReconnectionTypesNothingIntoAStartFilesQuestionAndGivesTheHostUpQuotingIt)
{
    SshServer& server = SshServer::Shared();
    constexpr int Bound = 6;
    struct Case
    {
        char const* name;
        char const* before;
        char const* question = "Proceed (yes/no)? ";
    } const cases[] = {
        {"asked at once", ""},
        {"asked after a second's work", "sleep 1; "},
        {"a question that ends in a prompt's mark", "", "host> "},
    };
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(server.WaitUntilIdle(30s)) << server.SessionCount() << " session(s) before the login";
        TemporaryDirectory folder("ssh-reconnect-question");
        chmod(folder.Path().c_str(), 0755);
        LaterQuestion const asking = HostAskingLater(server, folder, row.before, row.question, "$ ");
        std::string const& marker = asking.marker;
        std::string const& answers = asking.answers;
        size_t const errorsBefore = collector->Callbacks("OnCommunicationError").size();
        auto const errors = [&] {
            std::vector<Callback> all = collector->Callbacks("OnCommunicationError");
            all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(errorsBefore));
            return all;
        };
        ShellRedirector& target = AddSshTarget(asking.sshLine);
        target.SetUnattended(true);
        target.waits.unattendedLoginSeconds = Bound;
        ASSERT_TRUE(Discover(target)) << server.Log();
        ASSERT_EQ(target.GetStatus(), UnixTarget::StatusReady) << ::testing::PrintToString(Log());

        KillSession(target, server);
        Poll(target, 1);
        ASSERT_EQ(target.GetStatus(), UnixTarget::StatusReady) << ::testing::PrintToString(Log());
        EXPECT_EQ(Ask(target, "echo ${HISTFILE-unset}"), "unset");

        WriteWholeFile(marker, "", 0644);
        size_t const lostBefore = errors().size();
        KillSession(target, server);
        auto const start = std::chrono::steady_clock::now();
        Poll(target, 2);
        ASSERT_TRUE(collector->PumpUntil([&] { return target.GetStatus() == UnixTarget::StatusError; }, 120s))
            << ::testing::PrintToString(Log());
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(Bound));
        std::vector<Callback> const said = errors();
        ASSERT_EQ(said.size(), lostBefore + 2) << ::testing::PrintToString(Log());
        EXPECT_EQ(said[lostBefore].code, 0x400007D2);
        EXPECT_EQ(said.back().code, UnixTarget::ErrorLogin);
        EXPECT_EQ(said.back().text, "The login of " + std::string(host) +
                                        " answered nothing within 6 seconds, and nobody watches this run to "
                                        "answer it: the host is given up. The host printed last: '" +
                                        std::string(row.question).substr(0, std::strlen(row.question) - 1) + "'.");
        pid_t const child = target.ChildPid();
        collector->RemoveTarget(NeverNull<Target>(&target));
        EXPECT_TRUE(collector->PumpUntil([&] { return IsReaped(child); }, 30s));
        EXPECT_TRUE(collector->PumpUntil([&] { return server.SessionCount() == 0; }, 30s)) << server.Log();
        EXPECT_EQ(ReadWholeFile(answers), "");
    }
}

// An attended session keeps what its user settled: the line the user marked as the prompt at
// the first login is the prompt of the new login after the link dropped, taken without a word.
// A question or a new line in doubt that the new login meets is shown on the console with the
// host whose connection was lost and waits for the user as at the first login, never given up at
// an unattended run's bound; the session goes on after it, the user's answer in the read.
TEST_F(SshTargetTest, AnAttendedReconnectionKeepsTheUsersMarkAndShowsTheUserWhatItMeets)
{
    SshServer& server = SshServer::Shared();
    std::string const doubt = "press Enter on an empty line";
    std::string const lost = "was lost; its new login shows:";
    struct Case
    {
        char const* name;
        // Asked by the start file at the later login only; empty: nothing asked.
        std::string question;
        char const* answer = "";
        bool inDoubt = false;
    } const cases[] = {
        {"the marked prompt drawn again", ""},
        {"a question", "Proceed (yes/no)? ", "yes\n"},
        {"a new line in doubt", "env> ", "db-answer-7\n", true},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory folder("ssh-reconnect-attended");
        chmod(folder.Path().c_str(), 0755);
        LaterQuestion const host = HostAskingLater(server, folder, "", row.question, "host> ");
        int master = -1;
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ShellRedirector& target = AddSshTarget(host.sshLine);
        target.SetConsole(slave, _console.Screen());
        // An unattended run's bound, which nobody who watches meets.
        target.waits.unattendedLoginSeconds = 2;
        _shown.clear();
        auto const count = [&](std::string const& text) { return ShownCount(text); };
        int const completed = collector->Count("OnAutheticationComplete");
        size_t const errorsBefore = ErrorCodes().size();
        target.BeginAuthenticate(CanBeNull<Credentials>());
        ASSERT_TRUE(collector->PumpUntil([&] { return count(doubt) == 1; }, 60s)) << ConsoleOutput();
        ASSERT_EQ(write(master, "\n", 1), 1);
        ASSERT_TRUE(AwaitOutcome(completed, errorsBefore)) << ConsoleOutput();
        ASSERT_EQ(ErrorCodes().size(), errorsBefore) << ConsoleOutput() << ::testing::PrintToString(Log());

        if (!row.question.empty())
            WriteWholeFile(host.marker, "", 0644);
        KillSession(target, server);
        std::atomic<bool> polled{false};
        std::thread poll([&] {
            DateTime now;
            now.SetToUtcNow();
            target.Fetch(1, now);
            polled = true;
        });
        if (!row.question.empty()) {
            bool const shown = collector->PumpUntil(
                [&] { return count(lost) == 1 && count(row.question) == 1 && (!row.inDoubt || count(doubt) == 2); },
                60s);
            EXPECT_TRUE(shown) << ConsoleOutput();
            ASSERT_EQ(write(master, row.answer, std::strlen(row.answer)),
                      static_cast<ssize_t>(std::strlen(row.answer)));
        }
        EXPECT_TRUE(collector->PumpUntil([&] { return polled.load(); }, 120s)) << ConsoleOutput();
        poll.join();
        collector->PumpUntil([] { return false; }, 50ms);
        EXPECT_EQ(ErrorCodes().size(), errorsBefore + 1) << ::testing::PrintToString(Log());
        EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReady) << ::testing::PrintToString(Log());
        EXPECT_EQ(Ask(target, "echo ${HISTFILE-unset}"), "unset");
        EXPECT_EQ(ReadWholeFile(host.answers), row.answer);
        std::string const shown = ConsoleOutput();
        EXPECT_EQ(shown.find("nobody watches"), std::string::npos) << shown;
        if (row.question.empty()) {
            // Taken behind the run's back: nothing shown, nothing asked again.
            EXPECT_EQ(count(lost), 0u) << shown;
            EXPECT_EQ(count(doubt), 1u) << shown;
        }
        collector->RemoveTarget(NeverNull<Target>(&target));
        close(master);
        close(slave);
    }
}

// A tool that waits for input (a wrapper that reads its standard input) never ends: at the
// discovery the host is given up with that cause at the command's time-out; at a poll, where a
// slow command may still end, once it has not ended by the next use of the shell either - never
// by a new login that would wait again, each poll. Nothing more is typed into it (that would be
// its input), and after the close nothing of the login is left on the host.
TEST_F(SshTargetTest, ACommandThatWaitsForInputEndsItsHostWithItsCause)
{
    SshServer& server = SshServer::Shared();
    TemporaryDirectory tools("ssh-asking-tool");
    std::string const tool = tools.File("qorva-asks");
    WriteWholeFile(tool, "#!/bin/sh\nread answer\necho \"got $answer\"\n", 0755);
    ::chmod(tools.Path().c_str(), 0755);
    auto const runTool = [&tool](UnixTarget& host) {
        std::unique_ptr<ShellCommandBase> shell(host.AllocShellCommandBase().Release());
        shell->Script(String(tool.c_str()), 5, readresponse_default);
    };
    auto const toolsRunning = [&tools] {
        int found = 0;
        for (ProcessEntry const& process : LiveProcesses())
            if (ReadIfPresent("/proc/" + std::to_string(process.pid) + "/cmdline").find(tools.Path()) !=
                std::string::npos)
                ++found;
        return found;
    };
    // The host is named by the name it gave at its login.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string const said = "The command '" + tool + "' on " + host + " ";
    for (bool const atDiscovery : {true, false}) {
        SCOPED_TRACE(atDiscovery ? "at the discovery" : "at a poll");
        ASSERT_TRUE(server.WaitUntilIdle(30s)) << server.SessionCount() << " session(s) before the login";
        size_t const errorsBefore = collector->Callbacks("OnCommunicationError").size();
        auto const errors = [&] {
            std::vector<Callback> all = collector->Callbacks("OnCommunicationError");
            all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(errorsBefore));
            return all;
        };
        script.onFindDevices = atDiscovery ? std::function<void(UnixTarget&)>(runTool) : nullptr;
        script.onFetch = atDiscovery ? nullptr : std::function<void(UnixTarget&)>(runTool);
        ShellRedirector& target = AddSshTarget(server.SshCommandText());
        ASSERT_TRUE(Discover(target)) << server.Log();
        if (atDiscovery) {
            ASSERT_EQ(errors().size(), 1u) << ::testing::PrintToString(Log());
            EXPECT_EQ(errors()[0].code, 0x200007D2);
            EXPECT_EQ(errors()[0].text, said + "did not end within 5 seconds: it may wait for input that never "
                                               "comes. The host is given up.");
            EXPECT_EQ(collector->Count("OnAutheticationComplete"), 0);
        } else {
            ASSERT_TRUE(errors().empty()) << ::testing::PrintToString(Log());
            Poll(target, 1);
            ASSERT_EQ(errors().size(), 1u) << ::testing::PrintToString(Log());
            EXPECT_EQ(errors()[0].text, said + "did not end within 5 seconds: it may wait for input that never comes.");
            int const logins = LogCount("Reconnecting...");
            script.onFetch = nullptr;
            Poll(target, 2);
            ASSERT_EQ(errors().size(), 2u) << ::testing::PrintToString(Log());
            EXPECT_EQ(errors()[1].code, 0x200007D2);
            EXPECT_EQ(errors()[1].text,
                      said + "never ended: it waits for input that never comes, or hangs. The host is given up.");
            EXPECT_EQ(LogCount("Reconnecting..."), logins);
        }
        EXPECT_EQ(target.GetStatus(), UnixTarget::StatusError);
        // Still waiting for its answer, untouched by what the program would have typed next.
        EXPECT_EQ(toolsRunning(), 1);
        pid_t const child = target.ChildPid();
        collector->RemoveTarget(NeverNull<Target>(&target));
        EXPECT_TRUE(collector->PumpUntil([&] { return IsReaped(child); }, 30s));
        EXPECT_TRUE(collector->PumpUntil([&] { return server.SessionCount() == 0 && toolsRunning() == 0; }, 30s))
            << server.Log();
        EXPECT_EQ(LogCount("got "), 0);
    }
    script.onFindDevices = nullptr;
    script.onFetch = nullptr;
}

// Another user of the host writes into the login's terminal while a command runs, as `write`
// and `wall` do (with the terminal's group): the login refused messages, so nothing of it lands
// in the reply. The command reads a pipe the test fills once the line was tried, as a slow
// /proc/meminfo answers.
TEST_F(SshTargetTest, AnotherUsersLineWrittenIntoTheLoginsTerminalNeverReachesAReply)
{
    SshServer& server = SshServer::Shared();
    ASSERT_TRUE(server.HasPasswordUser()) << "a login other than the test's own user needs root";
    SshClientOptions client;
    client.user = server.PasswordUser();
    ShellRedirector& target = AddSshTarget(server.SshCommandText(client));
    ASSERT_TRUE(Discover(target)) << server.Log();
    ASSERT_EQ(collector->Count("OnCommunicationError"), 0) << ::testing::PrintToString(Log());
    std::string const terminal = Ask(target, "tty");
    struct stat mode{};
    ASSERT_EQ(stat(terminal.c_str(), &mode), 0) << terminal;
    EXPECT_EQ(mode.st_mode & S_IWGRP, 0u) << std::oct << mode.st_mode;

    TemporaryDirectory folder("ssh-messages");
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    std::string const reply = folder.File("meminfo");
    ASSERT_EQ(mkfifo(reply.c_str(), 0644), 0);
    std::future<std::string> answered =
        std::async(std::launch::async, [&] { return Ask(target, ("cat " + reply).c_str()); });
    // Open once the command reads the pipe: it runs.
    int replyEnd = -1;
    auto const deadline = std::chrono::steady_clock::now() + 30s;
    while ((replyEnd = open(reply.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(replyEnd, 0) << "the command never read its pipe";

    EXPECT_EQ(WriteAsAnotherUser(terminal, mode.st_gid, "MemFree:        0 kB\n"), EACCES);
    std::string const line = "MemFree:   123456 kB\n";
    EXPECT_EQ(write(replyEnd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    close(replyEnd);
    EXPECT_EQ(answered.get(), "MemFree:   123456 kB");
}

TEST_F(SshTargetTest, WaitingForTheChildrenGivesUpAfterTheWaitWithoutAnEnd)
{
    ShellRedirector::SetChildCloseWaitSeconds(1);
    int const before = ShellRedirector::OutstandingProcs();
    ShellRedirector::WaitForAllChildProcsToClose();
    EXPECT_EQ(LogCount("Wait time limit"), before > 0 ? 1 : 0);

    ShellRedirector& target = AddSshTarget("1000", "/bin/sleep");
    target.PresetUsernameAndPassword(StaticString("u"), StaticString("p"));
    target.BeginAuthenticate(CanBeNull<Credentials>());
    // A preset login ends the child it started first and starts the one it logs in with: the
    // wait is for that one, which never ends.
    ASSERT_TRUE(collector->PumpUntil(
        [&] {
            return LogCount("Attempting to reconnect") == 1 && ShellRedirector::OutstandingProcs() == before + 1;
        },
        30s))
        << ::testing::PrintToString(Log());
    auto const start = std::chrono::steady_clock::now();
    ShellRedirector::WaitForAllChildProcsToClose();
    // The login's own lines tell why a child ended before the wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms) << ::testing::PrintToString(Log());
    EXPECT_EQ(LogCount("Outstanding Processes: " + std::to_string(before + 1)), 1);

    // A stop signal's bound ends the wait however long a quiet spell it would wait for.
    ShellRedirector::SetChildCloseWaitSeconds(60);
    ShellRedirector::EndChildCloseWaitBy(std::chrono::steady_clock::now());
    ShellRedirector::WaitForAllChildProcsToClose();
    ShellRedirector::ClearChildCloseDeadline();
    EXPECT_EQ(LogCount("The wait for the ssh children ends at a stop signal's bound.  Outstanding Processes: " +
                       std::to_string(before + 1)),
              1);
}

// What sshd cannot show, from a stand-in client on the same terminal.
class FakeSshTest : public SshTargetTest
{
protected:
    // The stand-in's login shell is bash, as sshd would say in SHELL from the user's entry,
    // whatever the SHELL of the run calling the tests; a test naming another login shell sets it.
    ScopedEnvironment loginShell{"SHELL", "/bin/bash"};

    ShellRedirector& AddFake(std::string const& arguments)
    {
        ShellRedirector& target =
            AddSshTarget(CommandLineWord(SupportServerScript("fake_ssh.py")) + " " + arguments, PythonInterpreter().c_str());
        target.waits.commandTimeoutSeconds = 5;
        return target;
    }
};

TEST_F(FakeSshTest, APasswordGoesOutOnlyToAPromptMetWithoutEcho)
{
    std::string const password = "Secret-4711-pw";
    setenv("FAKE_SSH_PASSWORD", password.c_str(), 1);
    ShellRedirector& target = AddFake("banner-password");
    target.PresetUsernameAndPassword(StaticString("tester"), String(password.c_str()));
    ASSERT_TRUE(Discover(target));
    EXPECT_EQ(collector->Count("OnCommunicationError"), 0) << ::testing::PrintToString(Log());
    EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReady);
    EXPECT_EQ(LogCount("Prompt text met while the terminal echoes"), 1);
    for (std::string const& line : Log())
        EXPECT_EQ(line.find(password), std::string::npos) << line;
}

TEST_F(FakeSshTest, APresetUserNameIsNotTypedAtABannerMentioningUsers)
{
    std::string const password = "Secret-4712-pw";
    setenv("FAKE_SSH_PASSWORD", password.c_str(), 1);
    ShellRedirector& target = AddFake("users-banner");
    target.PresetUsernameAndPassword(StaticString("tester"), String(password.c_str()));
    ASSERT_TRUE(Discover(target));
    EXPECT_EQ(collector->Count("OnCommunicationError"), 0) << ::testing::PrintToString(Log());
    EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReady);
    EXPECT_EQ(LogCount("Skipped line 'Authorized users only."), 1);
}

// The banner arrives in pieces of a read's size, each ending in "login:" inside a line; the
// stand-in fails the login when anything is typed before its own "login: " prompt, or when the
// name comes more than once.
TEST_F(FakeSshTest, APresetUserNameIsTypedOnlyAtThePromptAfterALongBanner)
{
    std::string const password = "Secret-4713-pw";
    setenv("FAKE_SSH_PASSWORD", password.c_str(), 1);
    ShellRedirector& target = AddFake("long-banner");
    target.PresetUsernameAndPassword(StaticString("tester"), String(password.c_str()));
    ASSERT_TRUE(Discover(target));
    EXPECT_EQ(collector->Count("OnCommunicationError"), 0) << ::testing::PrintToString(Log());
    EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReady);
    EXPECT_EQ(LogCount("Skipped line"), 1);
}

// Where a login waits once its host went quiet, told by what its line shows of the login (here
// root at lnx01.example.com): a line that shows the user, the host by either name, "user@name" or
// a path is a prompt whatever mark ends it and whatever its theme draws (ksh93 with COLUMNS
// redraws it after carriage returns, blanks to the width and as many backspaces; a right prompt
// stands after the cursor; colours, bracketed paste and a title around it), and so is a shell's
// own default form or a theme's mark alone. A question mark, a choice, a secret named, an asking
// word make a question even beside the login's names, which are read first ("password-vault").
// Words that show nothing of the login, a bare "> ", are in doubt; nothing drawn is nothing, and
// an empty line the user typed makes a prompt of the line the host drew again only where it was
// no question.
TEST(LoginPrompt, OnlyALineThatShowsTheLoginIsTypedAtNeverOneThatMayBeAQuestion)
{
    auto const ksh93 = [](size_t columns) {
        return "# \r\r#" + std::string(columns - 3, ' ') + std::string(columns - 4, '\b');
    };
    LoginNames const lnx01({"root"}, {"lnx01.example.com"});
    LoginNames const vault({"root"}, {"password-vault"});
    LoginNames const vm({"root"}, {"vm.example.com"});
    LoginNames const none;
    LoginNames const marked({"root"}, {"lnx01"}, {"host>"});
    std::string const motd = "Last login: Thu Dec 17 22:00:01 2026 from 127.0.0.1\r\n";
    struct Case
    {
        std::string line;
        HostWait wait;
        LoginNames const* names;
        std::string lastLine;
        std::optional<std::string> marked = std::nullopt;
    } const cases[] = {
        // A shell's own default form, zsh's with the machine's name, however drawn.
        {"bash-5.2$ ", HostWait::Prompt, &lnx01, motd},
        {"sh-5.2# ", HostWait::Prompt, &none, motd},
        {"$ ", HostWait::Prompt, &none, motd},
        {"% ", HostWait::Prompt, &none, motd},
        {"$\r", HostWait::Prompt, &none, motd},
        {"\x1b[1m$\x1b[0m \x1b[K", HostWait::Prompt, &none, motd},
        {"-bash-5.2$ ", HostWait::Prompt, &none, motd},
        {"-bash-4.2# ", HostWait::Prompt, &lnx01, motd},
        {"-sh-4.2$ ", HostWait::Prompt, &none, motd},
        {"%" + std::string(79, ' ') + "\r \r\rvm% \x1b[?2004h", HostWait::Prompt, &lnx01, motd},
        {"#" + std::string(78, ' ') + "\r \r\rvm# \x1b[?2004h", HostWait::Prompt, &lnx01, motd},
        {"\x1b[1m\x1b[7m%\x1b[27m\x1b[1m\x1b[0m" + std::string(30, ' ') + "\r \r\rvm% ", HostWait::Prompt, &none, motd},
        {"%" + std::string(79, ' ') + "\r \r\rvm% " + std::string(60, ' ') + "[12:00]\r\x1b[4C", HostWait::Prompt,
         &lnx01, motd},
        {"vm# ", HostWait::Prompt, &vm, motd},
        {ksh93(40), HostWait::Prompt, &none, motd},
        {ksh93(80), HostWait::Prompt, &none, motd},
        {ksh93(200), HostWait::Prompt, &none, motd},
        // The login shown: its names, user@name, a path, whatever mark ends the line.
        {"[root@h ~]# ", HostWait::Prompt, &none, motd},
        {"user@h ~> ", HostWait::Prompt, &none, motd},
        {"\x1b[1;32mroot@lnx01\x1b[0m:~# ", HostWait::Prompt, &lnx01, motd},
        {"\x1b]0;root@lnx01:~\x07root@lnx01:/# ", HostWait::Prompt, &lnx01, motd},
        {"lnx01: ", HostWait::Prompt, &lnx01, motd},
        {"LNX01.example.com> ", HostWait::Prompt, &lnx01, motd},
        {"~: ", HostWait::Prompt, &none, motd},
        {"/var/log: ", HostWait::Prompt, &none, motd},
        {"lnx01 ~ ", HostWait::Prompt, &none, motd},
        {"root@password-vault:~# ", HostWait::Prompt, &vault, motd},
        {"password-vault# ", HostWait::Prompt, &vault, motd},
        {"(venv) [lnx01:~] ", HostWait::Prompt, &lnx01, motd},
        {"(lnx01) ", HostWait::Prompt, &lnx01, motd},
        {"(2026-12-17) lnx01$ ", HostWait::Prompt, &lnx01, motd},
        {"select01:~$ ", HostWait::Prompt, &none, motd},
        // A theme's marks alone or around the rest.
        {"\xE2\x9D\xAF ", HostWait::Prompt, &none, motd},
        {"\xE2\x86\x92 ", HostWait::Prompt, &none, motd},
        {"\xE2\x96\xB6 ", HostWait::Prompt, &none, motd},
        {"\xCE\xBB ", HostWait::Prompt, &none, motd},
        {"\x1b[44m root \x1b[0;34m\xEE\x82\xB0\x1b[0m ", HostWait::Prompt, &lnx01, motd},
        {"\x1b[44m \xEE\x82\xA0 \x1b[0;34m\xEE\x82\xB0\x1b[0m ", HostWait::Prompt, &none, motd},
        {"\xE2\x94\x94\xE2\x94\x80# ", HostWait::Prompt, &none, motd},
        {"\x1b[?2004h\x1b[1;32m\xE2\x9E\x9C  \x1b[36m~\x1b[0m ", HostWait::Prompt, &none, motd},
        {"\xE2\x9E\x9C  ~ git:(main) \xE2\x9C\x97 ", HostWait::Prompt, &none, motd},
        {"~/src \xE2\x9D\xAF" + std::string(40, ' ') + "12:00\r\x1b[8C", HostWait::Prompt, &none, motd},
        // Questions: an asking sign anywhere, the login's names beside it or not.
        {"Choice? \x1b[?2004h", HostWait::Question, &none, motd},
        {"Which host? > ", HostWait::Question, &lnx01, motd},
        {"?# ", HostWait::Question, &none, motd},
        {"lnx01? ", HostWait::Question, &lnx01, motd},
        {"Choice: ", HostWait::Question, &none, motd},
        {"lnx01: ", HostWait::Question, &none, motd},
        {"Password: ", HostWait::Question, &lnx01, motd},
        {"[sudo] password for root: ", HostWait::Question, &lnx01, motd},
        {"root@password-vault's password: ", HostWait::Question, &vault, motd},
        {"Password for root@lnx01: ", HostWait::Question, &lnx01, motd},
        {"lnx01 login: ", HostWait::Question, &lnx01, motd},
        {"password> ", HostWait::Question, &none, motd},
        {"PIN> ", HostWait::Question, &none, motd},
        {"Token # ", HostWait::Question, &none, motd},
        {"OTP $ ", HostWait::Question, &none, motd},
        {"Secret key for lnx01> ", HostWait::Question, &lnx01, motd},
        {"Verification code ~> ", HostWait::Question, &none, motd},
        {"Proceed (yes/no)? ", HostWait::Question, &none, motd},
        {"Continue [y/N] ", HostWait::Question, &none, motd},
        {"Overwrite (yes/no) >", HostWait::Question, &none, motd},
        {"Retry (Y/n)# ", HostWait::Question, &none, motd},
        {"Environment [dev|prod]> ", HostWait::Question, &lnx01, motd},
        {"Deploy to lnx01 (blue/green)# ", HostWait::Question, &lnx01, motd},
        {"Select [1-3]\x1b[K", HostWait::Question, &none, motd},
        {"Pick one [1,2,3] ", HostWait::Question, &none, motd},
        {"[1-3] ", HostWait::Question, &none, motd},
        {"Press Enter to continue", HostWait::Question, &none, motd},
        {"Enter project number> ", HostWait::Question, &none, motd},
        {"Type the host's name $ ", HostWait::Question, &none, motd},
        {"Which server ", HostWait::Question, &lnx01, motd},
        {"Which server ", HostWait::Question, &lnx01, motd, "Which server"},
        {"", HostWait::Question, &none, "Press Enter to continue\r\n"},
        {"\x1b[?2004h", HostWait::Question, &none, "Enter the code\r\n"},
        // In doubt: words that show nothing of the login, a bare "> ", unless the user marked it.
        {"> ", HostWait::Unknown, &lnx01, motd},
        {"host> ", HostWait::Unknown, &lnx01, motd},
        {"choice # ", HostWait::Unknown, &lnx01, motd},
        // A name the login does not know right before "#" or "%", drawn as zsh draws no prompt:
        // a read's, vared's or select's question, after a carriage return or a wiped progress line.
        {"choice# ", HostWait::Unknown, &lnx01, motd},
        {"\x1b[?2004hchoice# ", HostWait::Unknown, &lnx01, motd},
        {"vm# \x1b[?2004h", HostWait::Unknown, &lnx01, motd},
        {"\rchoice# ", HostWait::Unknown, &lnx01, motd},
        {"\rchoice# \x1b[?2004h", HostWait::Unknown, &lnx01, motd},
        {"\rhost# \x1b[?2004h", HostWait::Unknown, &lnx01, motd},
        {"Loading 45%\rLoading 100%\r" + std::string(80, ' ') + "\renv# ", HostWait::Unknown, &lnx01, motd},
        {"\r" + std::string(80, ' ') + "\r\renv# ", HostWait::Unknown, &lnx01, motd},
        {"#" + std::string(78, ' ') + "\r \rpick# ", HostWait::Unknown, &lnx01, motd},
        {"-$ ", HostWait::Unknown, &lnx01, motd},
        {"vm% " + std::string(60, ' ') + "[12:00]\r\x1b[4C", HostWait::Unknown, &lnx01, motd},
        {"(lnx01) ", HostWait::Unknown, &none, motd},
        {"(venv) h$ ", HostWait::Unknown, &lnx01, motd},
        {"Loading...", HostWait::Unknown, &lnx01, motd},
        {"host> ", HostWait::Prompt, &lnx01, motd, "host>"},
        // A mark the user gave at an earlier login of the host, for the same line alone.
        {"host> ", HostWait::Prompt, &marked, motd},
        {"\x1b[36mhost\x1b[0m> ", HostWait::Prompt, &marked, motd},
        {"host2> ", HostWait::Unknown, &marked, motd},
        {"Proceed (yes/no)? ", HostWait::Question, &marked, motd},
        {"", HostWait::Nothing, &marked, motd},
        {"\x1b[?2004hhost> ", HostWait::Prompt, &lnx01, motd, "host>"},
        {"lnx02 > ", HostWait::Unknown, &lnx01, motd, "host>"},
        // Nothing drawn: a start file at work, a read without a prompt, a shell without one.
        {"", HostWait::Nothing, &lnx01, motd},
        {"\x1b[?2004h", HostWait::Nothing, &lnx01, motd},
        {"", HostWait::Nothing, &lnx01, ""},
        // An Enter where nothing is drawn marks nothing.
        {"", HostWait::Nothing, &lnx01, motd, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.line) + " with " + ::testing::PrintToString(c.names->Names()));
        std::optional<std::string_view> const marked =
            c.marked ? std::optional<std::string_view>(*c.marked) : std::nullopt;
        EXPECT_EQ(ReadHostWait(c.line, c.lastLine, *c.names, marked), c.wait);
        if (!c.marked && !c.line.empty() && c.lastLine == motd) {
            EXPECT_EQ(IsShellPromptForm(c.line, *c.names), c.wait == HostWait::Prompt);
            EXPECT_EQ(IsHostQuestionForm(c.line, *c.names), c.wait == HostWait::Question);
        }
    }
}

// An empty line the user types at a waiting line: where the host draws the same line again (a
// shell; zsh switching bracketed paste off and on around it) after the line's end, the probe
// types there at once, and the login keeps the line as its prompt; a question asked again stays
// a question, a line the host draws after the empty line ends the mark, a line drawn again
// without the user's empty line proves nothing, and an Enter where nothing is drawn marks nothing
// (what the host draws next is judged as ever).
TEST(ShellProbe, AnEmptyLineAtAWaitingLineTheHostDrawsAgainMarksAPrompt)
{
    struct Case
    {
        char const* name;
        std::string waiting;
        std::string after;
        bool enter;
        HostWait wait;
        // The line typed at for the mark alone, which the login keeps.
        char const* mark = "none";
    } const cases[] = {
        {"a prompt of no usual form", "srv> ", "\r\nsrv> ", true, HostWait::Prompt, "srv>"},
        {"zsh's", "\x1b[?2004hsrv> ", "\x1b[?2004l\r\r\n\x1b[?2004hsrv> ", true, HostWait::Prompt, "srv>"},
        {"a coloured one", "\x1b[36msrv\x1b[0m> ", "\r\n\x1b[36msrv\x1b[0m> ", true, HostWait::Prompt, "srv>"},
        // An Enter where nothing is drawn marks nothing: a silent read takes it as a shell would.
        {"nothing drawn, the line ended", "", "\r\n", true, HostWait::Nothing},
        {"nothing drawn, nothing after the line", "", "", true, HostWait::Nothing},
        {"a start file's line after the line", "", "\r\nLoading\r\n", true, HostWait::Nothing},
        {"a silent read, then a question", "", "\r\nWhich server ", true, HostWait::Question},
        {"a silent read, then a line in doubt", "", "\r\nsrv> ", true, HostWait::Unknown},
        {"a question asked again", "Select [1-3]: ", "\r\nSelect [1-3]: ", true, HostWait::Question},
        {"a question asked again by its opening word", "Which server ", "\r\nWhich server ", true,
         HostWait::Question},
        {"another line", "srv> ", "\r\nStill loading ", true, HostWait::Unknown},
        {"no empty line typed", "srv> ", "\r\nsrv> ", false, HostWait::Unknown},
        // A password read without echo: the prompt follows the question on its line.
        {"a prompt after a password", "Password: ", "root@lnx01:~# ", true, HostWait::Prompt},
    };
    std::string const line = ShellStart::SwitchLine("0f1e2d3c");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ShellProbe probe(line, {"qorvashell 0f1e2d3c ready", "qorvashell 0f1e2d3c refused"},
                         LoginNames({"root"}, {"lnx01"}));
        probe.Next("motd\r\n" + c.waiting);
        if (c.enter)
            probe.UserTyped(true);
        if (!c.waiting.empty()) {
            EXPECT_NE(probe.Waiting(), HostWait::Prompt);
        }
        probe.Next(c.after);
        EXPECT_EQ(probe.Waiting(), c.wait);
        if (c.wait == HostWait::Prompt) {
            probe.Sent();
            EXPECT_EQ(probe.TypedAtMark().value_or("none"), c.mark);
        }
    }
}

// What reaches the console of a line a line editor drew: the line as the terminal shows it, none
// of its carriage returns, backspaces or blanks drawn over it; a line drawn plainly is shown as
// printed (its colours shown escaped by the caller).
TEST(LoginPrompt, ALineEditorsDrawingIsShownAsTheTerminalShowsIt)
{
    struct Case
    {
        std::string line;
        std::string shown;
    } const cases[] = {
        {"# \r\r#" + std::string(77, ' ') + std::string(76, '\b'), "# "},
        {"Loading...\r100%\r\n", "100%ing...\r\n"},
        {"abc\bX\r\n", "abX\r\n"},
        {"vm% " + std::string(60, ' ') + "[12:00]\r\x1b[4C", "vm% " + std::string(60, ' ') + "[12:00]"},
        {"Name: \x1b[K\x1b[3Dxyz\n", "Namxyz\n"},
        {"h\xC3\xA9llo\b\bLO\r\n", "h\xC3\xA9lLO\r\n"},
        {"\x1b[1mChoice:\x1b[0m ", "\x1b[1mChoice:\x1b[0m "},
        {"motd\r\n", "motd\r\n"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ShownLine(c.line), c.shown) << ::testing::PrintToString(c.line);
    EXPECT_EQ(ShownLines("a\rb\r\nplain\n"), "b\r\nplain\n");
}

// What a failed login quotes of its host: the last line the host printed itself, as a terminal
// shows it - never the program's own typed lines (echoed whole, redrawn by a line editor after
// carriage returns, wrapped into rows however short the last), their answers or a shell's
// complaint quoting them, nor a prompt left waiting - bounded, a character never cut in two. A
// host's line is the host's whatever words it holds.
TEST(LoginPrompt, TheHostsLastLineLeavesTheProgramsLinesAndAWaitingPromptOut)
{
    std::string const line = ShellStart::SwitchLine("0123");
    std::string const typed = line.substr(0, line.size() - 1);
    std::vector<ProgramLine> const program = {
        ProgramLine(line, {"qorvashell 0123 ready", "qorvashell 0123 refused"})};
    std::string wrapped;
    for (size_t at = 0; at < typed.size(); at += 80)
        wrapped += typed.substr(at, 80) + "\r\n";
    std::string const wide = std::string(HostLineBytes - 1, 'x') + "\xC3\xA9" + "tail";
    struct Case
    {
        char const* name;
        std::string text;
        std::string line;
    } const cases[] = {
        {"nothing", "", ""},
        {"a question", "Last login: today\r\nVerification code: ", "Verification code:"},
        {"a question asked again", "Verification code: 1\r\nWrong code.\r\nVerification code: ", "Verification code:"},
        {"a line that ended", "Wrong code.\r\n", "Wrong code."},
        {"ssh's notice after a prompt", "Wrong code.\r\n# Connection to 127.0.0.1 closed.\r\n", "Wrong code."},
        {"a host's line like ssh's notice", "Connection to the vault closed.\r\n", "Connection to the vault closed."},
        {"a refusal after the echo",
         "$ " + typed + "\r\nbash: exec: command not found\r\nqorvashell 0123 refused /bin/bash\r\n",
         "bash: exec: command not found"},
        {"an abort before a prompt", typed + "\r\nbash: POSIXLY_CORRECT: readonly variable\r\nbash-5.2$ ",
         "bash: POSIXLY_CORRECT: readonly variable"},
        {"a line editor's redrawn echo",
         "bash: denied\r\n$ " + typed.substr(0, 70) + "\r<" + typed.substr(60, 70) + "\r<" + typed.substr(120) + "\r\n",
         "bash: denied"},
        {"a wrapped echo", "Last login: today\r\n" + wrapped, "Last login: today"},
        {"a complaint quoting the line", "ready\r\n" + typed.substr(0, 40) + ": Command not found.\r\n", "ready"},
        {"only the program's echo and a prompt", typed + "\r\n# ", ""},
        {"a prompt alone", "bash-5.2# ", ""},
        {"a host's line with the program's words", typed + "\r\nCleaning /tmp/ostiv.* files of earlier sessions\r\n",
         "Cleaning /tmp/ostiv.* files of earlier sessions"},
        {"a host's line from the line's syntax", typed + "\r\nexport HISTFILE=/dev/null is site policy\r\n",
         "export HISTFILE=/dev/null is site policy"},
        {"a host's word the line holds", typed + "\r\nshell\r\n", "shell"},
        {"a long line", std::string(300, 'y'), std::string(HostLineBytes, 'y') + "..."},
        {"a character at the bound", wide, std::string(HostLineBytes - 1, 'x') + "..."},
        // As the console shows it: without bracketed paste, colours or a title.
        {"zsh's line in doubt", "motd\r\n\x1b[?2004h\x1b[1msrv\x1b[0m> \x1b[?2004h", "srv>"},
        {"a title before a question", "\x1b]0;lnx01\x07Project: ", "Project:"},
        {"a cursor move kept", "Project:\x1b[2C ", "Project:\x1b[2C"},
        // A prompt that shows the login (here root at lnx01) waits: the line before it is quoted.
        {"the host's name before a colon", "Wrong code.\r\nlnx01: ", "Wrong code."},
    };
    for (Case const& c : cases)
        EXPECT_EQ(HostLastLine(c.text, program, LoginNames({"root"}, {"lnx01"})), c.line) << c.name;
}

// The probe - the switch line - has its echo and answer held back from the user, however a line
// editor draws the long line, however late it comes back (drawn again after a prompt a silent
// shell printed late) and however the reads cut it; a line that quotes it (tcsh's complaint about
// its words) is held back too, and a wrong token's answer. What follows a probe that went to
// something else than the shell (a question's answer, a shell's complaint) is shown. A shell that
// drops the line with a complaint and waits at its prompt again is told.
TEST(ShellProbe, TheEchoAndTheAnswerAreHeldBackAndAnythingElseShown)
{
    std::string const token = "0f1e2d3c";
    std::string const line = ShellStart::SwitchLine(token);
    std::string const typed = line.substr(0, line.size() - 1);
    // The echo of line editors that cannot move the cursor (TERM=dumb): bash and zsh scroll the
    // line over itself after carriage returns with a "<" mark, zsh padding with blanks; mksh
    // marks the line's end and backs up over it; ksh93 wraps it and overstrikes.
    auto const scrolled = [&](std::string const& mark, std::string const& pad) {
        std::string echo;
        for (size_t at = 0; at < typed.size(); at += 60)
            echo += (at == 0 ? std::string() : "\r" + mark) + typed.substr(at, 70) + pad;
        return echo;
    };
    std::string mksh;
    for (size_t at = 0; at < typed.size(); at += 50)
        mksh += "\r" + typed.substr(at, 55) + "      <" + std::string(12, '\b');
    std::string ksh93;
    for (size_t at = 0; at < typed.size(); ++at)
        ksh93 += (at > 0 && at % 80 == 0 ? "\r\n\r" : "") + (typed[at] == '_' ? std::string(" \b_") : typed.substr(at, 1));
    std::string const ready = "qorvashell " + token + " ready";
    std::string const refused = "qorvashell " + token + " refused";
    struct Case
    {
        char const* name;
        std::string after;
        std::string shown;
        bool answered;
        size_t answer;
        std::string rest;
        bool dropped = false;
    } const cases[] = {
        {"echoed and answered", typed + "\r\n" + ready + "\r\n$ ", "", true, 0, ""},
        {"answered with the login's idle logout", typed + "\r\n" + ready + " tmout=20\r\n$ ", "", true, 0, " tmout=20"},
        {"answered without an echo", ready + "\n$ ", "", true, 0, ""},
        {"scrolled by bash", scrolled("<", "") + "\r\n" + ready + "\r\n", "", true, 0, ""},
        {"scrolled by zsh", "\x1b[?2004h" + scrolled("<", std::string(30, ' ')) + "\x1b[?2004l\r\r\n" + ready + "\r\n",
         "", true, 0, ""},
        {"scrolled by mksh", mksh + "\r\r\n" + ready + "\r\n", "", true, 0, ""},
        {"wrapped by ksh93", ksh93 + "\r\n" + ready + "\r\n$ ", "", true, 0, ""},
        {"the prompt drawn again", "\r$ " + typed + "\r\n" + ready + "\r\n", "", true, 0, ""},
        {"refused after the shell's complaint",
         scrolled("<", "") + "\r\nzsh: command not found: exec\r\n" + refused + " /bin/zsh\r\nhost% ",
         "\r\nzsh: command not found: exec\r\n", true, 1, " /bin/zsh"},
        {"echoed at once, drawn again after a late prompt",
         typed + "\r\nroot@lnx01:/root# " + scrolled("<", "") + "\r\n" + ready + "\r\n", "", true, 0, ""},
        {"quoted by tcsh's complaints",
         typed +
             "\r\nostivZ=\\\"${ZSH_VERSION+${dis_functions[exec]::=:}}\"\\: Command not found.\r\n"
             "POSIXLY_CORRECT=1: Command not found.\r\n" +
             ready + "\r\nbash-5.2$ ",
         "", true, 0, ""},
        {"quoted by a question's reader",
         typed + "\r\nNo such choice: \"" + typed.substr(100, 40) + "\"\r\nChoice: ", "\r\nChoice: ", false, 0, ""},
        {"dropped with the shell's complaint",
         typed + "\r\nzsh: read-only variable: POSIXLY_CORRECT\r\n%" + std::string(79, ' ') + "\r \r\rvm% ",
         "\r\nzsh: read-only variable: POSIXLY_CORRECT\r\n", false, 0, "", true},
        {"taken by a question", typed + "\r\nNo such choice\r\nChoice: ", "\r\nNo such choice\r\nChoice: ", false, 0,
         ""},
        {"taken by a reader that echoes nothing", "Wrong code.\r\nCode: ", "Wrong code.\r\nCode: ", false, 0, ""},
        {"another token's answer", "qorvashell 99 ready\r\n", "qorvashell 99 ready\r\n", false, 0, ""},
        {"host lines with the program's words after it",
         typed +
             "\r\nCleaning /tmp/ostiv.* files of earlier sessions\r\nexport HISTFILE=/dev/null is site "
             "policy\r\nready\r\nshell\r\n" +
             ready + "\r\n",
         "\r\nCleaning /tmp/ostiv.* files of earlier sessions\r\nexport HISTFILE=/dev/null is site "
         "policy\r\nready\r\nshell\r\n",
         true, 0, ""},
        {"an answer's start that never ends", ready, "", false, 0, ""},
        {"echoed and never answered", typed + "\r\n", "", false, 0, ""},
    };
    for (Case const& c : cases) {
        for (size_t cut = 0; cut <= c.after.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
            ShellProbe probe(line, {ready, refused});
            EXPECT_EQ(probe.Line(), line);
            // The prompt the line is typed at is shown once the host waits there; a line that
            // goes on from it with the program's own ends there for the user.
            EXPECT_EQ(probe.Next("motd\r\n$ "), "motd\r\n");
            EXPECT_EQ(probe.PendingLine(), "$ ");
            EXPECT_EQ(probe.ShowWaiting(false), "");
            EXPECT_EQ(probe.ShowWaiting(true), "$ ");
            EXPECT_EQ(probe.ShowWaiting(true), "");
            probe.Sent();
            EXPECT_TRUE(probe.TypedAtPrompt());
            std::string shown = probe.Next(std::string_view(c.after).substr(0, cut));
            shown += probe.Next(std::string_view(c.after).substr(cut));
            EXPECT_EQ(probe.DroppedAtPrompt(), c.dropped);
            shown += probe.Rest();
            EXPECT_EQ(shown, c.shown);
            ASSERT_EQ(probe.Answered(), c.answered);
            if (c.answered) {
                EXPECT_EQ(probe.Answer(), c.answer);
                EXPECT_EQ(probe.RestOfAnswerLine(), c.rest);
            }
        }
    }
}

// A line typed before the shell printed anything (a silent start): the terminal echoes it at
// once, the shell draws it again after its late prompt and runs it. Where the shell then drops
// it with a complaint, that is told (the caller gives such a shell longer than one that read the
// line at its prompt), and nothing of the line is shown.
TEST(ShellProbe, ALineTypedBeforeThePromptIsToldDroppedOnceTheShellReadIt)
{
    std::string const line = ShellStart::SwitchLine("0f1e2d3c");
    std::string const typed = line.substr(0, line.size() - 1);
    ShellProbe probe(line, {"qorvashell 0f1e2d3c ready", "qorvashell 0f1e2d3c refused"});
    EXPECT_EQ(probe.Next("Last login: today\r\n"), "Last login: today\r\n");
    probe.Sent();
    EXPECT_FALSE(probe.TypedAtPrompt());
    std::string shown = probe.Next(typed + "\r\n");
    shown += probe.Next("bash-5.2$ " + typed.substr(0, 60) + "\r<" + typed.substr(50) + "\r\n");
    EXPECT_FALSE(probe.DroppedAtPrompt());
    shown += probe.Next("bash: POSIXLY_CORRECT: readonly variable\r\nbash-5.2$ ");
    EXPECT_TRUE(probe.DroppedAtPrompt());
    EXPECT_FALSE(probe.Answered());
    EXPECT_EQ(shown, "bash: POSIXLY_CORRECT: readonly variable\r\n");
}

TEST(LoginPrompt, OnlyTheUnfinishedLastLineOfALoginPromptsFormAsksForTheUser)
{
    struct Case
    {
        char const* text;
        char const* pending;
        bool loginForm;
    } const cases[] = {
        {"login: ", "login: ", true},
        {"Authorized users only.\r\n", "", false},
        {"Authorized users only.\r\nlogin as: ", "login as: ", true},
        {"user:\r", "user:\r", true},
        {"Last login: Sun Dec 13 from 127.0.0.1", "Last login: Sun Dec 13 from 127.0.0.1", false},
        {"", "", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        std::string_view const pending = PendingPromptLine(c.text);
        EXPECT_EQ(pending, c.pending);
        EXPECT_EQ(IsLoginPromptForm(pending), c.loginForm);
    }
}

// What ssh printed reaches the terminal with its control bytes shown, however the reads cut it:
// a sequence or a line end cut by a read is shown whole once its end comes.
TEST(LoginEcho, HostBytesAreShownEscapedWhereverTheReadsCutThem)
{
    struct Case
    {
        std::string text;
        std::string shown;
    } const cases[] = {
        {"Welcome\r\nroot@h\x1b]0;pwned\x07-\x1b[2J-:~# ", "Welcome\r\nroot@h-\\x1B[2J-:~# "},
        {"caf\xc3\xa9\r\n\xe2\x82\xac\tPassword: ", "caf\xc3\xa9\r\n\xe2\x82\xac\tPassword: "},
        {"\xff\xfe\r\x9b", "\\xFF\\xFE\r\n\\x9B"},
        // What a terminal shows: colours, bracketed paste, titles and a carriage return where the
        // line is empty leave nothing; one that would draw over a line starts a new one.
        {"\x1b[1;32mroot@lnx01\x1b[0m:~# ", "root@lnx01:~# "},
        {"\x1b[?2004hroot@lnx01:~# \x1b[?2004l\r\r\n", "root@lnx01:~# \r\n"},
        {"\x1b]0;root@lnx01:~\x07root@lnx01:~# ", "root@lnx01:~# "},
        {"\x1b]2;title\x1b\\$ ", "$ "},
        {"\rroot@127.0.0.1's password: ", "root@127.0.0.1's password: "},
        {"motd\r\n\r\r$ ", "motd\r\n$ "},
        {"10%\r20%", "10%\r\n20%"},
        // What moves the cursor or sets anything else of the terminal stays escaped.
        {"\x1b]52;c;cHduZWQ=\x07\x1b[H\x1b[?25l", "\\x1B]52;c;cHduZWQ=\\x07\\x1B[H\\x1B[?25l"},
        // Nothing comes to finish them: shown as they are at the end.
        {"tail\xe2\x82", "tail\\xE2\\x82"},
        {"tail\r", "tail\r\n"},
        {"tail\x1b[1;3", "tail\\x1B[1;3"},
    };
    for (Case const& c : cases) {
        for (size_t cut = 0; cut <= c.text.size(); ++cut) {
            SCOPED_TRACE(c.shown + " cut at " + std::to_string(cut));
            LoginEcho echo;
            std::string const first = echo.Next(std::string_view(c.text).substr(0, cut));
            std::string const second = echo.Next(std::string_view(c.text).substr(cut));
            EXPECT_EQ(first + second + echo.Rest(), c.shown);
        }
        SCOPED_TRACE(c.shown + " a byte per read");
        LoginEcho echo;
        std::string shown;
        std::string traced;
        for (char const byte : c.text) {
            shown += echo.Next(std::string_view(&byte, 1));
            traced += echo.Shown();
        }
        shown += echo.Rest();
        traced += echo.Shown();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(traced, c.text);
    }
}

// Keyboard-interactive logins ask "Password:".
TEST_F(FakeSshTest, APresetPasswordIsTypedAtAPasswordPromptOfEitherCase)
{
    std::string const password = "Secret-4714-pw";
    setenv("FAKE_SSH_PASSWORD", password.c_str(), 1);
    for (char const* kind : {"capital", "lower", "user"}) {
        SCOPED_TRACE(kind);
        ShellRedirector& target = AddFake(std::string("prompt ") + kind);
        target.PresetUsernameAndPassword(StaticString("tester"), String(password.c_str()));
        ASSERT_TRUE(Discover(target));
        EXPECT_TRUE(ErrorCodes().empty()) << ::testing::PrintToString(Log());
        EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReady);
    }
    for (std::string const& line : Log())
        EXPECT_EQ(line.find(password), std::string::npos) << line;
}

TEST_F(FakeSshTest, AFailedTrapIsWithdrawnAndTheDiscoveryGoesOn)
{
    ShellRedirector& target = AddFake("silent-trap");
    ASSERT_TRUE(Discover(target));
    EXPECT_EQ(collector->Count("OnCommunicationError"), 0);
    EXPECT_EQ(collector->Count("OnAutheticationComplete"), 1);
    EXPECT_EQ(LogCount("Failed to set the trap for HUP."), 1);
    EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReady);
}

TEST_F(FakeSshTest, AHangUpDuringThePreparationReachesTheApplicationOnce)
{
    for (int commands : {1, 3}) {
        SCOPED_TRACE(commands);
        int const before = collector->Count("OnCommunicationError");
        ShellRedirector& target = AddFake("hangup " + std::to_string(commands));
        ASSERT_TRUE(Discover(target));
        collector->PumpUntil([&] { return collector->Count("OnCommunicationError") > before; });
        // A second report would come right behind the first.
        collector->PumpUntil([] { return false; }, 200ms);
        EXPECT_EQ(collector->Count("OnCommunicationError"), before + 1);
        EXPECT_EQ(collector->Callbacks("OnCommunicationError").back().code, 0x200007D1);
        EXPECT_EQ(target.GetStatus(), UnixTarget::StatusError);
    }
}

// A host's root put terminal escapes into its prompt and its name: the operator's terminal shows
// the prompt with them as \xNN, the machine's name carries them so, and the host keeps its own name.
TEST_F(FakeSshTest, AHostsPromptAndNameNeverReachTheTerminalRaw)
{
    ShellRedirector& target = AddFake("hostile");
    ASSERT_TRUE(Discover(target));
    EXPECT_TRUE(ErrorCodes().empty()) << ::testing::PrintToString(Log());
    std::string const shown = ConsoleOutput();
    // The title is dropped as a terminal would take it; the erasure stays escaped.
    EXPECT_NE(shown.find("root@h-\\x1B[2J-:~# "), std::string::npos) << shown;
    for (char const c : shown) {
        unsigned char const byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F)) << static_cast<int>(byte);
    }
    EXPECT_EQ(Text(target._hostName), "h\x1b]0;pwned\x07-\x1b[2J-");
    EXPECT_EQ(Text(target.GetMachine(0)->_MachineName), "h\\x1B\\x5D0;pwned\\x07-\\x1B\\x5B2J-");
}

// The motd and the first prompt follow the login after ssh has gone raw. Written a byte at a
// time - reads then cut UTF-8 sequences and line ends - they show on the console as they do when
// they come at once, and each traced piece holds whole sequences only.
TEST_F(FakeSshTest, TheMotdAndPromptShowTheSameWhetherTheyComeWholeOrAByteAtATime)
{
    std::string const expected = "Welcome to caf\xc3\xa9 \xe2\x82\xac\r\nMaintenance tonight\r\n"
                                 "\tno \\xC2\\x9B here\r\nfake:~$ ";
    std::vector<std::string> shown;
    for (char const* how : {"whole", "bytes"}) {
        SCOPED_TRACE(how);
        size_t const screenBefore = ConsoleOutput().size();
        size_t const logBefore = Log().size();
        ShellRedirector& target = AddFake(std::string("motd ") + how);
        // The stand-in pauses between bytes; a loaded machine must not make a pause look like
        // the end of the motd.
        target.waits.promptQuietMilliseconds = 2000;
        target.waits.selectSeconds = 30;
        ASSERT_TRUE(Discover(target));
        EXPECT_TRUE(ErrorCodes().empty()) << ::testing::PrintToString(Log());
        std::string const screen = ConsoleOutput().substr(screenBefore);
        size_t const motd = screen.find("Welcome");
        ASSERT_NE(motd, std::string::npos) << screen;
        shown.push_back(screen.substr(motd));
        EXPECT_EQ(shown.back().compare(0, expected.size(), expected), 0) << shown.back();
        std::string traced;
        std::vector<std::string> const log = Log();
        for (size_t i = logBefore; i < log.size(); ++i)
            if (log[i].rfind("[INFO ] ShellRedirector: ", 0) == 0) {
                std::string piece = log[i].substr(25);
                for (size_t at; (at = piece.find("\n" + std::string(29, ' '))) != std::string::npos;)
                    piece.erase(at + 1, 29);
                EXPECT_TRUE(IsValidUtf8(piece.data(), piece.size())) << piece;
                traced += piece;
            }
        EXPECT_NE(traced.find("caf\xc3\xa9 \xe2\x82\xac\r\n\x1b[1mMaintenance"), std::string::npos) << traced;
    }
    EXPECT_EQ(shown[0], shown[1]);
}

// Every system runs the session in a shell started for it, whatever SHELL names: bash where the
// host has it, HP-UX its POSIX sh (here the machine's /usr/bin/sh). That shell carries each
// command's outcome.
// Nobody types at an unattended login: its motd is shown, the login shell's prompt that ends it
// (a plain one, a hostile one) is not.
TEST_F(FakeSshTest, AnUnattendedLoginShowsTheMotdButNoPrompt)
{
    struct Case
    {
        char const* fake;
        char const* shown;
        char const* prompt;
    } const cases[] = {
        {"motd whole", "\r\nMaintenance tonight\r\n", "fake:~$"},
        {"hostile", "", ":~#"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.fake);
        size_t const screenBefore = ConsoleOutput().size();
        ShellRedirector& target = AddFake(c.fake);
        target.SetUnattended(true);
        ASSERT_TRUE(Discover(target));
        EXPECT_TRUE(ErrorCodes().empty()) << ::testing::PrintToString(Log());
        std::string const screen = ConsoleOutput().substr(screenBefore);
        EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
        EXPECT_EQ(screen.find(c.prompt), std::string::npos) << screen;
        target.OnClose();
    }
}

TEST_F(FakeSshTest, EachSystemRunsTheSessionInAShellOfItsOwn)
{
    struct Case
    {
        char const* uname;
        char const* loginShell;
        char const* sessionShell;
    } const cases[] = {
        {"HP-UX", "/bin/sh", "sh"},
        {"HP-UX", "/usr/bin/tcsh", "sh"},
        {"AIX", "/bin/sh", "bash"},
        {"SunOS", "/bin/sh", "bash"},
        {"Linux", "/usr/bin/zsh", "bash"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.uname) + " " + c.loginShell);
        ScopedEnvironment shell("SHELL", c.loginShell);
        int const started = LogCount("Started the session's shell without the user's start files.");
        ShellRedirector& target = AddFake(std::string("uname ") + c.uname);
        ASSERT_TRUE(Discover(target));
        EXPECT_EQ(LogCount("does not answer the program's commands"), 0);
        EXPECT_EQ(Text(target._operatingSystem), c.uname);
        EXPECT_EQ(LogCount("Started the session's shell without the user's start files."), started + 1);
        EXPECT_TRUE(target.CarriesOutcome());
        std::unique_ptr<ShellCommandBase> command(target.AllocShellCommandBase().Release());
        ASSERT_EQ(command->Script(StaticString("if [ -n \"$BASH_VERSION\" ]; then echo bash; else echo sh; fi"), 0,
                                  readresponse_default),
                  0);
        String line;
        ASSERT_TRUE(command->GetNextLine(line));
        // /usr/bin/sh may be bash on this machine.
        char* const sh = realpath("/usr/bin/sh", nullptr);
        bool const shIsBash = sh != nullptr && std::string(sh).find("bash") != std::string::npos;
        free(sh);
        EXPECT_EQ(Text(line), shIsBash ? "bash" : c.sessionShell);
    }
}

} // namespace
} // namespace Qorva::Test
