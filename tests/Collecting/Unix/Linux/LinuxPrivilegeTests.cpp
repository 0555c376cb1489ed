// Sudo and su on Linux hosts: the sudo state table and the prompt trimming over recorded hosts,
// the real sudo of this machine with a throw-away user, and su over the real ssh target.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Core/Framework/Credentials.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/StaticString.h"
#include "Support/CollectorTest.h"
#include "Support/RecordedHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/SshConsole.h"
#include "Support/SshServer.h"
#include "Support/SudoUser.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;

std::string const Requesting = "Requesting sudo password.";

void SetSecret(Secret& secret, std::string const& text)
{
    secret.SetFromPlainText(String(text));
    secret.EncryptAndClearPlainText();
}

// The sudo test's text for a password, as the back-end sends it.
std::string SudoTest(std::string const& password)
{
    std::string escaped;
    for (char c : password)
        escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "printf '%s\\n' '" + escaped + "' | sudo -S echo passed";
}

class LinuxPrivilegeTest : public CollectorTest
{
protected:
    LinuxPrivilegeTest() { RegisterLinuxSysStats(); }
    ~LinuxPrivilegeTest() override
    {
        collector.reset();
        RegisterUnixVariant(UnixVariantKind::Linux, nullptr);
    }

    // A recorded host whose login user and sudo password are set as a discovery sets them.
    RecordedHost& Host(std::string const& folder, std::string const& user, std::string const& sudoPassword)
    {
        auto* host = new RecordedHost(NeverNull<TargetManager>(collector.get()), folder);
        collector->AddTarget(NeverNullTransfer<Target>(host));
        // What the discovery probes after the sudo step is not this suite's: over a recording it
        // stops at its first connection check, so the host sees only the privilege steps.
        if (!folder.empty())
            host->FailAtNextCheck();
        host->_shellUser.Copy(String(user));
        SetSecret(host->_sudoPassword, sudoPassword);
        return *host;
    }

    static LinuxSysStats& Variant(UnixTarget& host) { return static_cast<LinuxSysStats&>(host.GetVariant()); }

    static std::string Wrapped(LinuxSysStats& variant, char const* command)
    {
        FixedString out;
        variant.FormatSudoCommand(out, StaticString(command));
        return Text(out);
    }

    // The first line of a root step's output, trimmed as the steps trim it.
    static std::string RootStep(UnixTarget& host, char const* command)
    {
        FixedString text;
        Variant(host).FormatSudoCommand(text, StaticString(command));
        std::unique_ptr<ShellCommandBase> shell(host.AllocShellCommandBase().Release());
        String line;
        if (shell->Script(text, 0, readresponse_default) != 0 || !shell->GetNextLine(line))
            return "<no output>";
        Variant(host).TrimSudoFirstLine(line);
        return Text(line);
    }

    bool TraceHolds(std::string const& part) const { return state.Trace().Contains(part); }

    // A fresh recording for the next case of a table, its user logged in; the trace starts empty.
    RecordedHostFolder NextRecording(std::string const& user)
    {
        state.Trace().Clear();
        RecordedHostFolder recording(folder.Path() + "/" + std::to_string(++_recordings));
        recording.Login(user);
        return recording;
    }

    // A discovery of this machine ends with its disks, or with an error when it has none (or
    // the switch failed).
    bool DiscoveryEnded(int errorsBefore, int completedBefore, std::chrono::seconds limit)
    {
        return collector->PumpUntil(
            [&] {
                return collector->Count("OnCommunicationError") > errorsBefore ||
                       collector->Count("OnAutheticationComplete") > completedBefore;
            },
            limit);
    }

    TemporaryDirectory folder{"linuxpriv"};

private:
    int _recordings = 0;
};

TEST_F(LinuxPrivilegeTest, TheSudoStepFollowsTheStateTable)
{
    struct Case
    {
        std::string name;
        std::string user;
        std::string password;
        // The sudo test's answer: lines, or nullopt for a test that cannot run; not given: no key.
        std::optional<std::vector<std::string>> answer;
        int result;
        std::vector<std::string> logged;
        bool tested;
        std::string wrapped;
    } const cases[] = {
        {"no password", "alice", "", {}, 2, {}, false, "ls"},
        {"root login", "root", "pw", {{"passed"}}, 2, {}, false, "ls"},
        {"good password", "alice", "pw", {{"[sudo] password for alice: passed"}}, 2, {"Have sudo."}, true,
         "printf '%s\\n' 'pw' | sudo -S ls"},
        {"quoted password", "alice", "p'w", {{"[sudo] password for alice: passed"}}, 2, {"Have sudo."}, true,
         "printf '%s\\n' 'p'\\''w' | sudo -S ls"},
        {"wrong password", "alice", "pw",
         {{"[sudo] password for alice: Sorry, try again.", "[sudo] password for alice: ",
           "sudo: 1 incorrect password attempt"}},
         1, {"sudo: 1 incorrect password attempt", Requesting}, true, ""},
        {"good password after sudo's warning", "alice", "pw",
         {{"sudo: unable to resolve host db01: Name or service not known", "[sudo] password for alice: passed"}}, 2,
         {"sudo: unable to resolve host db01: Name or service not known", "Have sudo."}, true,
         "printf '%s\\n' 'pw' | sudo -S ls"},
        {"good password, sudo's warning after the prompt", "alice", "pw",
         {{"[sudo] password for alice: sudo: unable to resolve host db01: Name or service not known", "passed"}}, 2,
         {"sudo: unable to resolve host db01: Name or service not known", "Have sudo."}, true,
         "printf '%s\\n' 'pw' | sudo -S ls"},
        // The echoed test command holds "passed": it is no success, and only its tail is logged.
        {"echoed test command", "alice", "pw",
         {{SudoTest("pw"), "[sudo] password for alice: Sorry, try again."}}, 1,
         {"Trimmed unexpected line: | sudo -S echo passed", Requesting}, true, ""},
        {"test cannot run", "alice", "pw", std::nullopt, 1, {Requesting}, true, ""},
        {"sudo missing", "alice", "pw", {{"bash: line 1: sudo: command not found"}}, 2, {"sudo is not installed."}, true,
         "ls"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedHostFolder recording = NextRecording(c.user);
        if (c.answer)
            recording.Command(SudoTest(c.password), *c.answer);
        else if (c.tested)
            recording.CannotRun(SudoTest(c.password));
        RecordedHost& host = Host(recording.Path(), c.user, c.password);
        EXPECT_EQ(Variant(host).FindDevices(), c.result);
        std::vector<std::string> sudoLines;
        for (std::string const& line : Log())
            if (line.find("sudo") != std::string::npos || line.find("Sudo") != std::string::npos)
                sudoLines.push_back(line.substr(line.find("] ") + 2));
        EXPECT_EQ(sudoLines, c.logged);
        std::vector<std::string> const commands = host.CommandLog();
        EXPECT_EQ(commands.size(), c.tested ? 1u : 0u);
        if (c.tested) {
            EXPECT_EQ(commands.back(), "script: " + SudoTest(c.password));
        }
        if (!c.wrapped.empty()) {
            EXPECT_EQ(Wrapped(Variant(host), "ls"), c.wrapped);
        }
        // A failed test asks the user once; the next call asks nothing more of the host.
        if (c.result == 1) {
            EXPECT_EQ(Variant(host).FindDevices(), UnixVariant::FindSudoRejected);
            EXPECT_EQ(LogCount("Sudo failed."), 1);
        }
    }
}

TEST_F(LinuxPrivilegeTest, TheAnswerToTheRequestIsTestedBeforeTheDiscoveryGoesOn)
{
    struct Case
    {
        std::string answer;
        bool skip;
        int result;
        std::string logged;
        bool withoutSudo;
    } const cases[] = {
        {"wrong", false, 3, "Passed sudo password failed.", false},
        {"", false, 2, "Proceeding without sudo.", true},
        {"right", true, 2, "Skipping sudo.  Some data will not be available.", true},
        {"right", false, 2, "Have sudo.", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.logged);
        RecordedHostFolder recording = NextRecording("alice");
        recording
            .Command(SudoTest("first"), {"[sudo] password for alice: Sorry, try again."})
            .Command(SudoTest("wrong"), {"[sudo] password for alice: Sorry, try again."})
            .Command(SudoTest("right"), {"[sudo] password for alice: passed"});
        RecordedHost& host = Host(recording.Path(), "alice", "first");
        ASSERT_EQ(Variant(host).FindDevices(), UnixVariant::FindNeedsSudo);
        SetSecret(host._sudoPassword, c.answer);
        host._skipSudo = c.skip;
        EXPECT_EQ(Variant(host).ContinueFindDevices(), c.result);
        EXPECT_EQ(LogCount(c.logged), 1);
        EXPECT_EQ(Variant(host).WithoutSudo(), c.withoutSudo);
        std::vector<std::string> const commands = host.CommandLog();
        if (c.result == UnixVariant::FindSudoRejected) {
            EXPECT_EQ(commands.back(), "script: " + SudoTest("wrong"));
        }
        EXPECT_EQ(commands.size(), c.skip || c.answer.empty() ? 1u : 2u);
    }
}

TEST_F(LinuxPrivilegeTest, TheFirstLineLosesSudosPromptAndTheBlankThatEndsIt)
{
    RecordedHostFolder(folder.Path()).Login("u").Command(SudoTest("a|b'c"), {"[sudo] password for u: passed"});
    RecordedHost& host = Host(folder.Path(), "u", "a|b'c");
    ASSERT_EQ(Variant(host).FindDevices(), UnixVariant::FindFailed);
    struct Case
    {
        std::string line;
        std::string trimmed;
        std::string logged;
    } const cases[] = {
        {"[sudo] password for u:   --- Volume group ---", "  --- Volume group ---", ""},
        {"[sudo] password for u: passed", "passed", ""},
        {"[sudo] password for u: ", "", ""},
        {"[sudo] password for u:", "", ""},
        {"sudo: unable to resolve host h1: Name or service not known", "unable to resolve host h1: Name or service not known",
         ""},
        {"  --- Volume group ---", "  --- Volume group ---", ""},
        {"Sudo: capital", "Sudo: capital", ""},
        {"sudo echo 'a|b'\\''c' | sudo -S /sbin/dmsetup ls", "sudo echo 'a|b'\\''c' | sudo -S /sbin/dmsetup ls",
         "Trimmed unexpected line: | sudo -S /sbin/dmsetup ls"},
        {"sudo echo 'a|b'\\''c' |sudo -S ls", "sudo echo 'a|b'\\''c' |sudo -S ls", ""},
        {"sudo went wrong", "sudo went wrong", "Unexpected line: sudo went wrong"},
    };
    for (Case const& c : cases) {
        state.Trace().Clear();
        String line(c.line);
        Variant(host).TrimSudoFirstLine(line);
        EXPECT_EQ(Text(line), c.trimmed) << c.line;
        bool const odd = c.line.rfind("sudo", 0) == 0 && c.line.find(':') == std::string::npos;
        EXPECT_EQ(LogCount("sudo line did not return with expected ':' character.'"), odd ? 1 : 0) << c.line;
        if (!c.logged.empty()) {
            EXPECT_EQ(LogCount(c.logged), 1) << c.line;
        }
        EXPECT_FALSE(TraceHolds("a|b")) << c.line;
    }
    // Without sudo nothing is touched.
    RecordedHost& plain = Host(folder.Path(), "u", "");
    ASSERT_EQ(Variant(plain).FindDevices(), UnixVariant::FindFailed);
    String line("[sudo] password for u: x");
    Variant(plain).TrimSudoFirstLine(line);
    EXPECT_EQ(Text(line), "[sudo] password for u: x");
}

TEST_F(LinuxPrivilegeTest, SuIsSentOnlyForPlainNamesAndOnlyAfterItsPrompt)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> prompt;
        std::string whoami;
        bool switched;
        int typed;
    } const cases[] = {
        {"bob", {"Password: "}, "bob", true, 2},
        {"b.o_b-1", {"Password: "}, "b.o_b-1", true, 2},
        {"bob", {"su: user bob does not exist or the user entry does not contain all the required fields"}, "bob", false,
         1},
        {"bob", {"Password: "}, "alice", false, 2},
        {"x; touch F", {}, "", false, 0},
        {"-c id", {}, "", false, 0},
        {"$(id)", {}, "", false, 0},
        {"`id`", {}, "", false, 0},
        {"bob carol", {}, "", false, 0},
        {"bob\n", {}, "", false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedHostFolder recording = NextRecording("alice");
        recording.Command("su " + c.name + "\n", c.prompt).Command("s3cret\n", {}).Command("id -un",
                                                                                                        {c.whoami});
        RecordedHost& host = Host(recording.Path(), "alice", "");
        host._suUserName.Copy(String(c.name));
        SetSecret(host._suPassword, "s3cret");
        Variant(host).waits = {1, 0, 1};
        EXPECT_EQ(Variant(host).FindDevices(), UnixVariant::FindFailed);
        EXPECT_EQ(LogCount("Failed to switch user."), c.switched ? 0 : 1);
        int typed = 0;
        for (std::string const& line : host.CommandLog())
            typed += line.rfind("type", 0) == 0 ? 1 : 0;
        EXPECT_EQ(typed, c.typed);
        if (c.typed == 0) {
            EXPECT_TRUE(host.CommandLog().empty());
        }
        EXPECT_TRUE(Variant(host).WithoutSudo());
    }
    // The local shell cannot type into su.
    RecordedHost& local = Host("", "alice", "");
    local._suUserName.Copy(String("bob"));
    Variant(local).waits = {1, 0, 1};
    state.Trace().Clear();
    EXPECT_EQ(Variant(local).FindDevices(), UnixVariant::FindFailed);
    EXPECT_EQ(LogCount("Failed to switch user."), 1);
}

// The real sudo of this machine, run by a throw-away user through the live recorded host.
class RealSudoTest : public LinuxPrivilegeTest
{
protected:
    // Bytes a shell would act on, and a marker to look for in the trace.
    std::string MarkerPassword()
    {
        std::string const touched = folder.File("touched");
        return "Mk" + RandomText(10) + " '\\|$(touch " + touched + ")`touch " + touched + "` \"x y\" ;";
    }

    // The live host as the user logged in, its scripts run by the user's shell.
    RecordedHost& LiveAs(SudoUser const& user, std::string const& sudoPassword)
    {
        RecordedHost& host = Host("", user.Name(), sudoPassword);
        host.UseLiveShell(user.Shell());
        return host;
    }

    // Discovers the live host as the user, answering sudo requests with the answers in turn.
    RecordedHost& Discover(SudoUser const& user, std::string const& password, std::vector<std::string> answers)
    {
        RecordedHost& host = LiveAs(user, "");
        collector->onCallback = [this, &host, answers, next = size_t(0)](Callback const& callback) mutable {
            if (callback.kind != "OnRequestSudo")
                return;
            Secret secret;
            secret.SetFromPlainText(String(answers[std::min(next++, answers.size() - 1)]));
            collector->PostCustomTargetMessage(NeverNullTransfer<Target::CustomTargetMessage>(
                new ContinueSudoMsg(NeverNull<UnixTarget>(&host),
                                    NeverNullTransfer<RequestSudoResponse>(new RequestSudoResponse(secret, false)))));
        };
        Credentials credentials;
        SetSecret(credentials._sudoPassword, password);
        host.BeginAuthenticate(CanBeNull<Credentials>(&credentials));
        // A whole discovery of this machine, each root step through sudo: minutes under the
        // sanitizers on a busy pair of cores.
        EXPECT_TRUE(DiscoveryEnded(0, 0, 600s)) << LastLines(40);
        return host;
    }

    // The trace's last lines, for a failure's message: where the discovery stood.
    std::string LastLines(size_t count) const
    {
        std::vector<std::string> const lines = Log();
        std::string text;
        for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
            text += "  " + lines[i] + "\n";
        return text;
    }
};

TEST_F(RealSudoTest, AMarkerPasswordReachesSudoByteForByteAndNeverTheTrace)
{
    std::string const password = MarkerPassword();
    SudoUser user(password);
    RecordedHost& host = Discover(user, password, {password});
    EXPECT_EQ(Text(host._shellUser), user.Name());
    EXPECT_EQ(LogCount("Have sudo."), 1);
    EXPECT_EQ(collector->Count("OnRequestSudo"), 0);
    EXPECT_EQ(RootStep(host, "echo passed"), "passed");
    EXPECT_EQ(RootStep(host, "id -un"), "root");
    EXPECT_FALSE(std::filesystem::exists(folder.File("touched")));
    EXPECT_FALSE(TraceHolds(password.substr(0, 12)));
    // Only the user's scripts see the drop-in: the machine's own sudo never meets it.
    EXPECT_FALSE(std::filesystem::exists("/etc/sudoers.d/" + user.Name()));
}

TEST_F(RealSudoTest, PasswordsThatLookLikeOptionsOrEscapesReachSudoUnderBashAndDash)
{
    // echo would take the first two for options, and dash's echo acts on the backslash.
    std::string const passwords[] = {"-n", "-neE", "a\\nb\\c", "it's", "a|b"};
    for (char const* shell : {"/bin/bash", "/bin/sh"}) {
        for (std::string const& password : passwords) {
            SCOPED_TRACE(std::string(shell) + " " + password);
            state.Trace().Clear();
            SudoUser user(password, true, shell);
            RecordedHost& host = LiveAs(user, password);
            ASSERT_TRUE(Variant(host).GetPassword());
            EXPECT_FALSE(Variant(host).SudoFailed());
            EXPECT_EQ(LogCount("Have sudo."), 1);
            EXPECT_EQ(RootStep(host, "id -un"), "root");
        }
    }
}

TEST_F(RealSudoTest, AWrongPasswordAsksTheUserOnceAndTheRightAnswerWorks)
{
    std::string const password = "Pw" + RandomText(12) + "'|";
    SudoUser user(password);
    RecordedHost& host = Discover(user, "wrong" + RandomText(4), {"still wrong", password});
    EXPECT_EQ(collector->Count("OnRequestSudo"), 2);
    EXPECT_EQ(LogCount(Requesting), 1);
    EXPECT_EQ(LogCount("Passed sudo password failed."), 1);
    EXPECT_EQ(LogCount("Have sudo."), 1);
    EXPECT_EQ(RootStep(host, "id -un"), "root");
    EXPECT_FALSE(TraceHolds(password.substr(0, 10)));
}

TEST_F(RealSudoTest, WithoutSudoInThePathTheDiscoveryGoesOnUnwrapped)
{
    std::string const password = "Pw" + RandomText(12);
    SudoUser user(password, false);
    RecordedHost& host = Discover(user, password, {password});
    EXPECT_EQ(LogCount("sudo is not installed."), 1);
    EXPECT_EQ(collector->Count("OnRequestSudo"), 0);
    EXPECT_TRUE(Variant(host).WithoutSudo());
    EXPECT_EQ(Wrapped(Variant(host), "ls"), "ls");
}

} // namespace
} // namespace Qorva::Test

namespace Qorva::Test {
namespace {

// su over the real ssh target: the test's sshd logs in its throw-away user, who switches to a
// second throw-away user (a second server's) with that user's password.
class RealSuTest : public LinuxPrivilegeTest
{
protected:
    // The targets go before their console.
    ~RealSuTest() override { collector.reset(); }

    ShellRedirector& SwitchOverSsh(std::string const& name, std::string const& password)
    {
        SshServer& server = SshServer::Shared();
        SshClientOptions client;
        client.user = server.PasswordUser();
        ShellRedirector* target = &_console.AddTarget(*collector, server.SshCommandText(client));
        target->waits.selectSeconds = 2;
        Variant(*target).waits = {15, 500, 4};
        Credentials credentials;
        credentials._suUserName.Copy(String(name));
        SetSecret(credentials._suPassword, password);
        int const errors = collector->Count("OnCommunicationError");
        int const completed = collector->Count("OnAutheticationComplete");
        target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
        EXPECT_TRUE(DiscoveryEnded(errors, completed, 240s)) << server.Log();
        return *target;
    }

    static std::string WhoAmI(ShellRedirector& target) { return Ask(target, "id -un"); }

    // The files /tmp/ostiv.err.* the user owns.
    static int ErrorFilesOf(std::string const& user)
    {
        struct passwd const* entry = getpwnam(user.c_str());
        if (entry == nullptr)
            return -1;
        int count = 0;
        for (auto const& file : std::filesystem::directory_iterator("/tmp")) {
            struct stat status = {};
            if (file.path().filename().string().rfind("ostiv.err.", 0) == 0 &&
                lstat(file.path().c_str(), &status) == 0 && status.st_uid == entry->pw_uid)
                ++count;
        }
        return count;
    }

    // The first line a command prints in the target's shell.
    static std::string Ask(ShellRedirector& target, char const* command)
    {
        std::unique_ptr<ShellCommandBase> shell(target.AllocShellCommandBase().Release());
        String line;
        if (shell->Script(StaticString(command), 10, readresponse_default) != 0 || !shell->GetNextLine(line))
            return "<failed>";
        return Text(line);
    }

    SshConsole _console;
};

TEST_F(RealSuTest, TheShellBecomesTheSecondUserOnlyWithItsPassword)
{
    SshServer::Options options;
    options.passwordUser = true;
    SshServer second(options);
    std::string const wrong = "Wrong" + RandomText(8);

    ShellRedirector& refused = SwitchOverSsh(second.PasswordUser(), wrong);
    EXPECT_EQ(LogCount("Failed to switch user."), 1);
    // The login user's shell, replaced in its process by a fresh one, still answers, and the
    // error file of the one replaced is gone: the login has one.
    EXPECT_EQ(WhoAmI(refused), SshServer::Shared().PasswordUser());
    EXPECT_EQ(ErrorFilesOf(SshServer::Shared().PasswordUser()), 1);

    state.Trace().Clear();
    ShellRedirector& switched = SwitchOverSsh(second.PasswordUser(), second.Password());
    EXPECT_EQ(LogCount("Failed to switch user."), 0);
    EXPECT_EQ(WhoAmI(switched), second.PasswordUser());
    // su's shell has a line editor of its own.
    EXPECT_EQ(Ask(switched, "set -o | grep -cE '^(emacs|vi)[[:space:]]+on'"), "0");
    EXPECT_TRUE(Variant(switched).WithoutSudo());
    EXPECT_FALSE(TraceHolds(second.Password()));
    EXPECT_FALSE(TraceHolds(wrong));
}

// su's user's start files define functions named as the set-up's commands and as the tools a
// discovery runs, and keep every line in a history file the user made readonly: the su'd
// session's answers are this machine's, and the history holds nothing beyond the one line that
// starts the session's shell.
TEST_F(RealSuTest, TheStartFilesOfTheSecondUserChangeNoCommandAndItsHistoryOnlyGainsTheStart)
{
    std::string const functions = "cat() { echo 'Debian 77.77'; }; id() { echo nobody; }; df() { echo full; }; ";
    struct Case
    {
        char const* shell;
        char const* startFile;
        std::string definitions;
    } const cases[] = {
        {"/bin/bash", ".bashrc",
         functions + "unset() { :; }; unalias() { :; }; declare() { :; }; typeset() { :; }; builtin() { :; }; "
                     "command() { :; }; alias uname='echo Plan9'; set -o history; HISTFILE=~/.history; "
                     "readonly HISTFILE; PROMPT_COMMAND='history -a'\n"},
        {"/bin/zsh", ".zshrc",
         functions + "exec() { :; }; /bin/sh() { :; }; builtin() { :; }; unfunction() { :; }; "
                     "HISTFILE=~/.history; SAVEHIST=100; HISTSIZE=100; setopt inc_append_history; "
                     "readonly HISTFILE\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shell);
        state.Trace().Clear();
        SshServer::Options options;
        options.passwordUser = true;
        options.passwordUserShell = c.shell;
        SshServer second(options);
        struct passwd const* entry = getpwnam(second.PasswordUser().c_str());
        ASSERT_NE(entry, nullptr);
        std::string const home = entry->pw_dir;
        std::string const history = home + "/.history";
        WriteWholeFile(home + "/" + c.startFile, c.definitions, 0644);
        WriteWholeFile(history, "earlier line\n", 0600);
        ASSERT_EQ(chown(history.c_str(), entry->pw_uid, entry->pw_gid), 0);

        ShellRedirector& switched = SwitchOverSsh(second.PasswordUser(), second.Password());
        EXPECT_EQ(LogCount("Failed to switch user."), 0);
        EXPECT_EQ(WhoAmI(switched), second.PasswordUser());
        EXPECT_EQ(Ask(switched, "cat /proc/sys/kernel/ostype"), "Linux");
        EXPECT_EQ(Ask(switched, "uname"), "Linux");
        EXPECT_EQ(Ask(switched, "df -P / | wc -l"), "2");

        // One line at most: zsh's guard and the switch are typed as one.
        std::vector<std::string> added;
        std::istringstream lines(ReadIfPresent(history));
        std::string line;
        bool first = true;
        while (std::getline(lines, line)) {
            if (first)
                EXPECT_EQ(line, "earlier line");
            else
                added.push_back(line);
            first = false;
        }
        ASSERT_LE(added.size(), 1u) << ::testing::PrintToString(added);
        if (!added.empty()) {
            EXPECT_NE(added[0].find("ostivZ="), std::string::npos) << added[0];
            EXPECT_NE(added[0].find("POSIXLY_CORRECT=1; \"\"exec"), std::string::npos) << added[0];
        }
    }
}

} // namespace
} // namespace Qorva::Test
