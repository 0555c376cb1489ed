// ShellRedirector: the wait for the login shell's prompt once ssh has gone raw - what the host
// prints shown, the user's lines passed on, the line that starts the session's shell typed only
// at the prompt - at the first login and at a reconnection.
#include "TargetFramework/Targets/Unix/ShellRedirector.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <unistd.h>

#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/OS/Linux/Terminal.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "TargetFramework/Targets/Unix/PtyWaits.h"

namespace Qorva {

namespace {

constexpr int MessageLoginLineInDoubt = 278;
constexpr int MessageLoginShowsNothing = 279;
constexpr int MessageReconnectionShows = 282;

// One reconnection at a time talks to the user: two hosts' questions would share one console.
std::mutex g_consoleTurn;

} // namespace

// The clocks and counts of one wait for the login shell's answer.
struct ShellRedirector::ShellWait
{
    using Clock = std::chrono::steady_clock;

    ShellWait(ShellProbe&& probe, LoginEcho& echo, Terminal& console, bool askUser)
        : probe(std::move(probe)), echo(echo), console(console), askUser(askUser)
    {
    }

    ShellProbe probe;
    LoginEcho& echo;
    Terminal& console;
    // Somebody watches: the user answers what the host asks and marks a line in doubt.
    bool askUser;
    // A reconnection's turn at the console, once it needed the user.
    std::unique_lock<std::mutex> consoleTurn;
    Clock::time_point lastOutput = Clock::now();
    // The last sign of life of either side: the host's output or the user's line.
    Clock::time_point lastActivity = lastOutput;
    Clock::time_point lastProbe = lastOutput;
    bool probed = false;
    bool probedSinceActivity = false;
    bool typedSinceProbe = false;
    // A line the login shell refused unanswered (a start file's readonly variable aborts it)
    // goes no further than a second try: the user's history keeps each.
    int probesSinceTyped = 0;
    bool doubtSaid = false;
    // What the user typed of a line not ended yet; wiped once passed on.
    std::string typed;
};

bool ShellRedirector::AnswerAfterReplayedLogin()
{
    // The saved password logged in; what the host asks next is the user's as in a typed login,
    // a reconnection's too where somebody watches, and nobody's in an unattended run: the switch
    // line still waits for the shell's prompt.
    Terminal console(_consoleIn);
    LoginEcho echo;
    bool const answered = AwaitShellAnswer(echo, console, !_unattended && !console.HasFailed(), _sessionStartText);
    ShowLoginText(echo, echo.Rest());
    console.Restore();
    _sessionStartText.clear();
    _loginHidden = false;
    _hiddenLoginText.clear();
    return answered;
}

void ShellRedirector::ShowLoginText(LoginEcho const& echo, std::string const& shown)
{
    std::string const traced = _tracedEcho.Next(echo.Shown());
    if (!traced.empty())
        XTrace::Info("ShellRedirector: {0,s}", FormatArgs(String(traced)));
    if (shown.empty())
        return;
    // A reconnection runs behind the run's back until it needs the user: what its login printed
    // is kept for that moment (the lines that lead to a question), a line's worth or two.
    if (_loginHidden) {
        constexpr size_t Kept = 4096;
        _hiddenLoginText += shown;
        if (_hiddenLoginText.size() > Kept) {
            size_t const lineStart = _hiddenLoginText.find('\n', _hiddenLoginText.size() - Kept);
            _hiddenLoginText.erase(0, lineStart == std::string::npos ? _hiddenLoginText.size() - Kept : lineStart + 1);
        }
        return;
    }
    if (write(_consoleOut, shown.data(), shown.size()) < 0)
        XTrace::Error("Write() to STDOUT for Shell Redirector prompt failed.");
}

bool ShellRedirector::ShowReconnectionToUser(ShellWait& wait)
{
    if (!wait.consoleTurn.owns_lock()) {
        wait.consoleTurn = std::unique_lock<std::mutex>(g_consoleTurn, std::try_to_lock);
        if (!wait.consoleTurn.owns_lock())
            return false;
    }
    XTrace::Info("ShellRedirector: the new login of {0,s} needs the user.", FormatArgs(GetDisplayName()));
    FixedString const said(Strings::Table[MessageReconnectionShows],
                           FormatArgs(ShellQuoting::Visible(GetDisplayName())));
    std::string text(said.GetPtr(), static_cast<size_t>(said.GetLength()));
    text += std::exchange(_hiddenLoginText, std::string());
    _loginHidden = false;
    if (write(_consoleOut, text.data(), text.size()) < 0)
        XTrace::Error("Write() to STDOUT for Shell Redirector prompt failed.");
    // The host echoes what reaches it; the console would show the user's typing twice.
    wait.console.DisableEcho();
    return true;
}

bool ShellRedirector::AwaitShellAnswer(LoginEcho& echo, Terminal& console, bool askUser, std::string_view sessionStart)
{
    std::string token;
    if (!RemoteShell::DrawToken(token))
        return FailLoginWithCause(ErrorShellSetup, "No token could be drawn for the probe of the login shell of " +
                                                       LoginHostName() + ".");
    // The probe is the line that starts the session's shell: the user's history gains no line
    // of the login's own.
    ShellWait wait(ShellProbe(ShellStart::SwitchLine(token),
                              {ShellStart::ReadyText(token), ShellStart::RefusedText(token)}, OwnNames()),
                   echo, console, askUser);
    ShellProbe& probe = wait.probe;
    _typedLines.push_back(probe.Program());
    _loginHidden = _reconnecting;
    _hiddenLoginText.clear();
    ShowLoginText(echo, echo.Next(probe.Next(sessionStart)));
    if (askUser && !_loginHidden)
        console.DisableEcho();
    while (!probe.Answered()) {
        if (IsClosing())
            return false;
        // Nobody answers an unattended login's question: its bound ends the wait, the question
        // quoted.
        if (_loginBounded && LoginTimeUp())
            return GiveUpUnansweredShell(probe, echo);
        if (std::optional<bool> const ended = ActOnHostsWait(wait))
            return *ended;
        if (char const* const failed = ShellWaitTurn(wait))
            return HostEndedShellWait(wait, failed);
    }
    if (probe.Answer() == 0 && probe.TypedAtMark())
        KeepPromptMark(*probe.TypedAtMark());
    _probedSwitch =
        ProbedSwitch{probe.Answer() == 0 ? SwitchAnswer::Ready : SwitchAnswer::Refused, probe.RestOfAnswerLine()};
    return true;
}

std::optional<bool> ShellRedirector::ActOnHostsWait(ShellWait& wait)
{
    using Clock = ShellWait::Clock;
    ShellProbe& probe = wait.probe;
    auto const promptQuiet = std::chrono::milliseconds(waits.promptQuietMilliseconds);
    // A shell that started late may read the line only after its start files' lines; a line in
    // doubt is said once the host has kept quiet at it for a moment, nothing drawn after long.
    auto const longQuiet = std::max<Clock::duration>(promptQuiet, std::chrono::seconds(waits.selectSeconds));
    auto const doubtQuiet = std::max<Clock::duration>(promptQuiet, std::chrono::seconds(1));
    auto const now = Clock::now();
    auto const quiet = now - wait.lastOutput;
    HostWait const waiting = probe.Waiting();
    // The shell dropped the line at once (a start file's readonly variable aborts it, a syntax
    // it rejects) and waits again: a refusal, said with its words.
    auto const droppedQuiet = probe.TypedAtPrompt() ? Clock::duration(promptQuiet) : longQuiet;
    if (quiet >= droppedQuiet && wait.probed && probe.DroppedAtPrompt()) {
        XTrace::Info("ShellRedirector: the login shell of {0,s} dropped the line that starts the session's shell.",
                     FormatArgs(String(LoginHostName().c_str())));
        _probedSwitch = ProbedSwitch{SwitchAnswer::Refused, std::string()};
        return true;
    }
    // The host waits: where it waits is shown (drawn as the terminal shows it), a question for
    // the user to answer, a prompt the program may type at next; unattended nobody types at the
    // prompt, which is not shown.
    if (quiet >= promptQuiet)
        HostSpoke(wait, probe.ShowWaiting(!_unattended));
    bool const userWanted = (waiting == HostWait::Question && quiet >= promptQuiet) ||
                            (waiting == HostWait::Unknown && quiet >= doubtQuiet) ||
                            (waiting == HostWait::Nothing && quiet >= longQuiet);
    // Another host's new login may hold the console: this one asks once that is done.
    if (wait.askUser && _loginHidden && userWanted)
        ShowReconnectionToUser(wait);
    if (wait.askUser && !_loginHidden && !wait.doubtSaid && wait.typed.empty() && userWanted &&
        waiting != HostWait::Question) {
        SayLoginDoubt(waiting);
        wait.doubtSaid = true;
    }
    if (waiting == HostWait::Prompt && quiet >= promptQuiet && wait.typed.empty() && !TypeProbeIfDue(wait, now))
        return HostEndedShellWait(wait, "writing to ssh failed");
    int const answerSeconds =
        waits.commandTimeoutSeconds > 0 ? waits.commandTimeoutSeconds : RemoteShell::DefaultTimeoutSeconds;
    if (!_loginBounded && wait.probed && now - wait.lastActivity >= std::chrono::seconds(answerSeconds)) {
        ShowLoginText(wait.echo, wait.echo.Next(probe.Rest()));
        // The application shows the failure's text.
        return FailLoginWithCause(ErrorShellSetup, UnansweringShellText(HostLastWords()));
    }
    return std::nullopt;
}

void ShellRedirector::HostSpoke(ShellWait& wait, std::string const& shown)
{
    if (shown.empty())
        return;
    wait.lastActivity = wait.lastOutput;
    wait.probedSinceActivity = false;
    wait.doubtSaid = false;
    ShowLoginText(wait.echo, wait.echo.Next(shown));
}

bool ShellRedirector::TypeProbeIfDue(ShellWait& wait, ShellWait::Clock::time_point now)
{
    bool const due = !wait.probed || wait.typedSinceProbe ||
                     (wait.probesSinceTyped < 2 && now - wait.lastProbe >= std::chrono::seconds(waits.selectSeconds));
    if (!due)
        return true;
    XTrace::Info("ShellRedirector: probing the login shell of {0,s}.", FormatArgs(String(LoginHostName().c_str())));
    if (!WriteAll(wait.probe.Line().data(), wait.probe.Line().size()))
        return false;
    wait.probe.Sent();
    // The bound runs from the first probe after a sign of life: a probe typed again, and its
    // echo, are the program's own and keep no silent shell waiting for ever.
    if (!wait.probedSinceActivity)
        wait.lastActivity = now;
    wait.probed = true;
    wait.probedSinceActivity = true;
    wait.typedSinceProbe = false;
    ++wait.probesSinceTyped;
    wait.lastProbe = now;
    return true;
}

char const* ShellRedirector::ShellWaitTurn(ShellWait& wait)
{
    // A reconnection reads the console only once it showed the user its login.
    bool const listen = wait.askUser && !_loginHidden;
    bool consoleReady = false;
    int const ready = WaitReadableMs(_masterFd, listen ? _consoleIn : -1, SessionCheckMilliseconds, consoleReady);
    if (ready < 0)
        return errno == EINTR ? nullptr : "waiting for ssh failed";
    if (ready > 0) {
        char buffer[1024];
        ssize_t const count = read(_masterFd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            return nullptr;
        if (count <= 0)
            return "ssh closed its terminal";
        std::string_view const piece(buffer, static_cast<size_t>(count));
        wait.lastOutput = ShellWait::Clock::now();
        NoteHostText(piece);
        HostSpoke(wait, wait.probe.Next(piece));
    }
    if (!consoleReady)
        return nullptr;
    UserLine const line = PassUserLine(wait.probe, wait.typed, wait.askUser);
    if (line == UserLine::Unwritten)
        return "writing to ssh failed";
    if (line == UserLine::Written) {
        wait.typedSinceProbe = true;
        wait.probesSinceTyped = 0;
        wait.lastActivity = ShellWait::Clock::now();
        wait.probedSinceActivity = false;
        wait.doubtSaid = false;
    }
    return nullptr;
}

bool ShellRedirector::HostEndedShellWait(ShellWait& wait, char const* why)
{
    ShowLoginText(wait.echo, wait.echo.Next(wait.probe.Rest()));
    std::fill(wait.typed.begin(), wait.typed.end(), '\0');
    return FailLoginWithCause(ErrorLogin, EndedBeforeAnswerText(why));
}

bool ShellRedirector::GiveUpUnansweredShell(ShellProbe& probe, LoginEcho& echo)
{
    _loginShowedNothing = probe.Waiting() == HostWait::Nothing;
    ShowLoginText(echo, echo.Next(probe.Rest()));
    // A reconnection's failure is said once, by the reconnection.
    if (_reconnecting) {
        _loginUnanswered = true;
        return false;
    }
    return FailUnansweredLogin();
}

void ShellRedirector::SayLoginDoubt(HostWait waiting)
{
    String const host(LoginHostName().c_str());
    XTrace::Info(waiting == HostWait::Nothing ? "ShellRedirector: the login of {0,s} shows nothing."
                                              : "ShellRedirector: the login of {0,s} waits at a line that may be a "
                                                "question.",
                 FormatArgs(host));
    FixedString const said =
        waiting == HostWait::Nothing
            ? FixedString(Strings::Table[MessageLoginShowsNothing], FormatArgs(host, waits.selectSeconds))
            : FixedString(Strings::Table[MessageLoginLineInDoubt], FormatArgs(host));
    SayOnConsole(std::string(said.GetPtr(), static_cast<size_t>(said.GetLength())));
}

ShellRedirector::UserLine ShellRedirector::PassUserLine(ShellProbe& probe, std::string& typed, bool& readConsole)
{
    char buffer[1024];
    ssize_t const count = read(_consoleIn, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
        return UserLine::Unfinished;
    if (count <= 0) {
        // Nobody can type any more: what the host asks is left to the probe's waits.
        XTrace::Info("Reading from stdin stream failed with errno={0,n}", FormatArgs(count == 0 ? 0 : errno));
        readConsole = false;
        return UserLine::Unfinished;
    }
    typed.append(buffer, static_cast<size_t>(count));
    std::fill(buffer, buffer + count, '\0');
    if (typed.back() != '\n')
        return UserLine::Unfinished;
    // An empty line at a line the host then draws again marks its shell's prompt.
    probe.UserTyped(typed.find_first_not_of("\r\n") == std::string::npos);
    NoteUserLine(typed);
    // The user's answer goes to the host as typed, and is never replayed: a menu's choice or a
    // key is no login's answer.
    bool const written = WriteAll(typed.data(), typed.size());
    std::fill(typed.begin(), typed.end(), '\0');
    typed.clear();
    return written ? UserLine::Written : UserLine::Unwritten;
}

void ShellRedirector::KeepPromptMark(std::string const& line)
{
    if (std::find(_promptMarks.begin(), _promptMarks.end(), line) != _promptMarks.end())
        return;
    XTrace::Info("ShellRedirector: the line the user marked is the prompt of {0,s} at its next logins too.",
                 FormatArgs(String(LoginHostName().c_str())));
    _promptMarks.push_back(line);
}

LoginNames ShellRedirector::OwnNames() const
{
    std::vector<std::string> users;
    for (std::string const& user : {ShellStart::DestinationUser(_argv), _presetUser})
        if (!user.empty())
            users.push_back(user);
    std::vector<std::string> hosts;
    for (std::string const& host : {ShellStart::DestinationHost(_argv), _configuredName})
        if (!host.empty())
            hosts.push_back(host);
    return LoginNames(users, hosts, _promptMarks);
}

} // namespace Qorva
