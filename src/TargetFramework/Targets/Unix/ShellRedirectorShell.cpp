// ShellRedirector: the preparation of the remote shell after a login - raw terminal, operating
// system, the session's POSIX shell with its trap, the commands' outcome, the environment
// settings, and the host name.
#include "TargetFramework/Targets/Unix/ShellRedirector.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unistd.h>

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ErrorFileSweep.h"
#include "Core/OS/Linux/LoopLease.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/RemoteShellOutcome.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Unix/LoginPrompt.h"
#include "TargetFramework/Targets/Unix/PtyWaits.h"
#include "TargetFramework/Targets/Unix/ShellStart.h"

namespace Qorva {

namespace {

constexpr int MessageCanceled = 16;
constexpr int MessageTakingOver = 142;

// The session's exit (the program's, or the host's hang-up) removes the outcome's file, in the
// background: a shell with job control hands its terminal to a command in the foreground, and
// one whose terminal hung up fails at that and drops the rest of the trap. The shell is deaf to
// the hang-up before it starts the removal, which inherits that: a shell ending at its hang-up
// has no job control left, so the removal is in the group the kill that follows reaches, and
// one that ignored the hang-up only once it ran would be lost to it when the kill came first.
// The file's name is exported: a session's shell that replaced this one in its process (su
// refused the password, and the switch line meant for su's shell ran here) removes the file,
// as this shell's exit trap never runs (ReplacedProcessCleanup). The children the process has
// as the session's shell starts are the user's, and the keeper of the loops' lease never ends
// them (RecordStartChildrenScript). The interrupt the close sends a command that never ended
// (Ctrl-C) ends that command alone: with a trap of its own for it the shell goes on with the
// rest of the command's frame, whose end tells the close that the shell reads commands again,
// where an interactive shell would drop the rest of the line; the commands it starts take the
// interrupt as ever.
std::string TrapAndOutcomeCommand()
{
    return RecordStartChildrenScript() + "; trap : INT; trap 'trap \"\" HUP; (" + RemoteShell::OutcomeCleanup +
           ") >/dev/null 2>&1 & kill -HUP -$$' exit; " + RemoteShell::OutcomeSetupCommand() + "; export ostivErr; " +
           RemoteShellOutcome::Definitions;
}

// Run in a session's shell that replaced another: the file of a shell of its own process, whose
// exit trap never ran, goes. A file of another process is another shell's, which still runs
// below this one (the login user's, below su).
std::string ReplacedProcessCleanup()
{
    return std::string("case \"${ostivErr-}\" in /tmp/ostiv.err.$$|/tmp/ostiv.err.$$.*) ") +
           RemoteShell::OutcomeCleanup + " ;; esac";
}

std::string SessionSettingsCommand()
{
    return std::string(RemoteShell::ShellSettings) +
           "; unset MAILCHECK; export LANG=$(locale -a | grep -i en_US.utf); echo \"$USER\"";
}

} // namespace

bool ShellRedirector::RunFramed(char const* command, std::vector<std::string>* lines, int timeoutSeconds)
{
    RemoteShell shell(_masterFd, _masterFd, NeverNull<IRemoteShellOwner>(this));
    if (shell.SendCommand(StaticString(command)) != 0)
        return false;
    if (shell.ReadResponse(timeoutSeconds > 0 ? timeoutSeconds : waits.commandTimeoutSeconds,
                           readresponse_default) != 0)
        return false;
    if (lines == nullptr)
        return true;
    lines->clear();
    String line;
    while (shell.GetNextLine(line))
        lines->push_back(line.IsNull() ? std::string()
                                       : std::string(line.GetPtr(), static_cast<size_t>(line.GetLength())));
    return true;
}

bool ShellRedirector::FailPreparation(char const* logLine)
{
    // A preparation the close ended failed for the close alone: nothing to report.
    if (IsClosing()) {
        XTrace::Info("The preparation of the shell ends with the close.");
        return false;
    }
    XTrace::Error(logLine);
    if (_reconnecting)
        return false;
    _pendingError.reset();
    _status = StatusError;
    OnCommunicationError(NeverNullTransfer<CommunicationError>(
        new CommunicationError(this, ErrorShellSetup, Strings::Table[MessageCanceled])));
    return false;
}

namespace {

// "The login shell '/bin/zsh' " with the path escaped, "The login shell " where it is unknown.
std::string LoginShellSubject(std::string const& path)
{
    if (path.empty())
        return "The login shell ";
    String const shell = ShellQuoting::Visible(String(path.c_str()));
    return "The login shell '" + std::string(shell.GetPtr(), static_cast<size_t>(shell.GetLength())) + "' ";
}

} // namespace

std::string ShellRedirector::UnansweringShellText(std::string const& hostWords) const
{
    // The cause by name, at once: the shell the user logs in with is the one thing the user can
    // change about it. The host is still known by its configured name and address only.
    std::string text = LoginShellSubject(_loginShell) + "of " + LoginHostName() +
                       " does not answer the program's commands.";
    if (!hostWords.empty())
        text += " The host printed last: " + hostWords + ".";
    return text;
}

bool ShellRedirector::FailLoginShell(std::string const& hostWords)
{
    std::string const text = UnansweringShellText(hostWords);
    SayOnConsole(text);
    return FailPreparation(text.c_str());
}

bool ShellRedirector::FailSessionShell()
{
    // The login shell did its part (the switch said it starts the session's shell): the shell
    // that does not answer is the one it started, named as the switch named it.
    int const seconds =
        waits.commandTimeoutSeconds > 0 ? waits.commandTimeoutSeconds : RemoteShell::DefaultTimeoutSeconds;
    std::string subject = "The session's shell ";
    if (!_sessionShell.empty()) {
        String const shell = ShellQuoting::Visible(String(_sessionShell.c_str()));
        subject += "'" + std::string(shell.GetPtr(), static_cast<size_t>(shell.GetLength())) + "' ";
    }
    std::string const text = subject + "of " + LoginHostName() +
                             ", which the program starts in place of the login shell, does not answer the program's "
                             "commands within " +
                             std::to_string(seconds) + " seconds.";
    SayOnConsole(text);
    return FailPreparation(text.c_str());
}

bool ShellRedirector::FailRefusedSwitch(std::string const& shellPath)
{
    // The shell's words say why where they are a shell's own (bash, zsh): "restricted", or exec
    // not found as the built-in was disabled. Other words are quoted without a cause read in.
    std::string const said = HostLastLine(HostText(), _typedLines, OwnNames());
    std::string const words = HostLastWords();
    std::string text = LoginShellSubject(shellPath) + "of " + LoginHostName();
    if (said.find("restricted") != std::string::npos)
        text += " is a restricted shell, which cannot start the session's shell: " + words + ".";
    else if (said.find("exec") != std::string::npos && said.find("not found") != std::string::npos)
        text += " cannot start the session's shell: its start files disable exec (" + words + ").";
    else if (!words.empty())
        text += " refused the line that starts the session's shell: " + words + ".";
    else
        text += " refused the line that starts the session's shell without saying why.";
    SayOnConsole(text);
    return FailPreparation(text.c_str());
}

void ShellRedirector::SayOnConsole(std::string const& text)
{
    // Once the close began, a failure is the close's own doing.
    if (IsClosing())
        return;
    std::string const line = text + "\n";
    if (_consoleOut == 1) {
        String(line.c_str()).StandardOut();
        return;
    }
    ssize_t const written = write(_consoleOut, line.data(), line.size());
    (void)written;
}

bool ShellRedirector::GetHostnameAfterAuth()
{
    QORVA_FRAME();
    // Until the host says its name, the logs and messages name it by its address.
    if (_hostName.IsNull() || _hostName.GetLength() == 0)
        _hostName.Copy(String(ShellStart::DestinationHost(_argv).c_str()));
    if (!StartShell())
        return false;
    if (!PrepareShell())
        return false;
    if (!TakeHostName())
        return false;
    _prepared = true;
    return true;
}

bool ShellRedirector::StartShell()
{
    QORVA_FRAME();
    _carriesOutcome = false;
    _loginShell.clear();
    if (!SwitchShell())
        return false;
    std::string const clean = std::string(RemoteShell::DropUserDefinitions) + "; " + ShellStart::RestoreEnvironment;
    std::vector<std::string> lines;
    if (!AwaitSessionShell(clean) || !RunFramed(ShellStart::FirstCommand, &lines)) {
        if (_reconnecting)
            return false;
        return FailSessionShell();
    }
    if (_takeOverUnsaid) {
        _takeOverUnsaid = false;
        WriteConsole(MessageTakingOver);
    }
    ShellStart::FirstAnswer const answer = ShellStart::ReadFirstAnswer(lines);
    _loginShell = answer.loginShell;
    // A reconnection meets the same host: the system it named stays.
    if (!_prepared) {
        _operatingSystem.Copy(String(answer.operatingSystem.c_str()));
        XTrace::Info("uname={0,s}", FormatArgs(_operatingSystem));
    }
    XTrace::Info("Default shell: {0,s}", FormatArgs(String(_loginShell.c_str())));
    return true;
}

int ShellRedirector::FirstAnswerSeconds() const
{
    // Unattended, the first answer may take what is left of the login's bound, and no more.
    if (!_loginBounded)
        return 0;
    auto const left = _loginDeadline - std::chrono::steady_clock::now();
    return std::max(1, static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count()));
}

bool ShellRedirector::PrepareShell()
{
    std::vector<std::string> setup;
    if (!RunFramed(TrapAndOutcomeCommand().c_str(), &setup)) {
        // Without the trap the host keeps what an ended session started; the session itself
        // still works, without the commands' outcome.
        XTrace::Error("Failed to set the trap for HUP.");
        _connectionLost = false;
        _status = StatusReady;
        _pendingError.reset();
    } else {
        _carriesOutcome = true;
        NoteErrorFile(setup);
        SweepErrorFilesOfGoneLogins();
    }
    std::vector<std::string> user;
    if (!RunFramed(SessionSettingsCommand().c_str(), &user))
        return FailPreparation("Failed to turn off the line editing and the messages to the terminal, unset "
                               "MAILCHECK and set the language to English.");
    XTrace::Info("Turned off the line editing and the messages to the terminal, unset MAILCHECK, set the language "
                 "to English.");
    if (user.empty())
        XTrace::Error("Failed to get the user.");
    else
        _shellUser.Copy(String(user[0].c_str()));
    return true;
}

void ShellRedirector::NoteErrorFile(std::vector<std::string> const& setupLines)
{
    std::string words;
    if (!ErrorFileSweep::ReadRefusal(setupLines, words)) {
        _errorFileRefusalSaid = false;
        return;
    }
    if (_errorFileRefusalSaid)
        return;
    _errorFileRefusalSaid = true;
    // The shell's words may be anything a host's file system says: shown, never raw.
    String const said = ShellQuoting::Visible(String(words.c_str()));
    String const host = ShellQuoting::Visible(_hostName);
    XTrace::Error("The file for the commands' standard error could not be made in /tmp on {0,s} ('{1,s}'): a tool "
                  "that fails is said without its own words.",
                  FormatArgs(host, said));
}

void ShellRedirector::SweepErrorFilesOfGoneLogins()
{
    // A failed reply here is the shell's loss, which the next step of the preparation meets.
    std::string const sweep = ErrorFileSweep::Command() + "; " + ErrorFileSweep::LoopFilesCommand(LoopLeaseSeconds());
    if (!RunFramed(sweep.c_str(), nullptr))
        XTrace::Error("Failed to remove what ended logins to this host and their loops left.");
}

bool ShellRedirector::PrepareReplacedShell()
{
    QORVA_FRAME();
    // su's shell read its user's start files and keeps that user's history: it is replaced by a
    // session's shell as the login's was, and prepared as after a login, with a trap and an
    // error file of its user's. A wrong password left the session's own shell, which the same
    // lines replace by a fresh one. The frame the new shell does not know yet is not typed into it.
    _carriesOutcome = false;
    std::string token;
    if (!RemoteShell::DrawToken(token)) {
        XTrace::Error("No token could be drawn for the start of the session's shell.");
        return false;
    }
    int const seconds =
        waits.commandTimeoutSeconds > 0 ? waits.commandTimeoutSeconds : RemoteShell::DefaultTimeoutSeconds;
    if (TypeSwitchLine(token, seconds) != SwitchAnswer::Ready) {
        XTrace::Error("The shell su started did not start the session's shell.");
        return false;
    }
    XTrace::Info("Started the session's shell in place of the one su started, without its user's start files.");
    std::string const clean = std::string(RemoteShell::DropUserDefinitions) + "; " + ShellStart::RestoreEnvironment +
                              "; " + ReplacedProcessCleanup();
    std::vector<std::string> lines;
    if (!AwaitSessionShell(clean) || !RunFramed(ShellStart::FirstCommand, nullptr) ||
        !RunFramed(TrapAndOutcomeCommand().c_str(), &lines))
        return false;
    _carriesOutcome = true;
    NoteErrorFile(lines);
    SweepErrorFilesOfGoneLogins();
    return RunFramed(SessionSettingsCommand().c_str(), &lines);
}

ShellRedirector::SwitchAnswer ShellRedirector::TypeSwitchLine(std::string const& token, int seconds,
                                                              std::string* refusingShell)
{
    std::string const line = ShellStart::SwitchLine(token);
    _typedLines.emplace_back(line, std::vector<std::string>{ShellStart::ReadyText(token), ShellStart::RefusedText(token)});
    // Where the host waits as the line is typed: a shell that drops the line waits there again.
    std::string const prompt(PendingPromptLine(_hostTail));
    std::string rest;
    SwitchAnswer answer = SwitchAnswer::None;
    if (WriteAll(line.data(), line.size()))
        answer = AwaitSwitch(token, prompt, seconds, rest);
    else
        // Only a terminal whose other side is gone refuses a line.
        _connectionLost = true;
    if (answer == SwitchAnswer::Ready) {
        NoteIdleLogout(ShellStart::ReadIdleLogout(rest));
        _sessionShell = ShellStart::ReadSessionShell(rest);
    }
    if (answer == SwitchAnswer::Refused && refusingShell != nullptr)
        *refusingShell = ShellStart::ReadRefusingShell(rest);
    return answer;
}

bool ShellRedirector::AwaitSessionShell(std::string const& clean)
{
    std::string token;
    if (!RemoteShell::DrawToken(token)) {
        XTrace::Error("No token could be drawn for the first line of the session's shell.");
        return false;
    }
    std::string const line = ShellStart::FirstLine(clean, token);
    _typedLines.emplace_back(line, std::vector<std::string>{ShellStart::StartedText(token)});
    if (!WriteAll(line.data(), line.size())) {
        _connectionLost = true;
        return false;
    }
    RemoteShell shell(_masterFd, _masterFd, NeverNull<IRemoteShellOwner>(this));
    int const seconds =
        waits.commandTimeoutSeconds > 0 ? waits.commandTimeoutSeconds : RemoteShell::DefaultTimeoutSeconds;
    if (shell.WaitForResponse(seconds, String(ShellStart::StartedText(token).c_str())) != 0)
        return false;
    XTrace::Info("The session's shell answered its first line.");
    return true;
}

bool ShellRedirector::SwitchShell()
{
    QORVA_FRAME();
    std::string refusingShell;
    SwitchAnswer answer = SwitchAnswer::None;
    _sessionShell.clear();
    if (_probedSwitch) {
        // An attended login's shell answered the line already, as its probe.
        answer = _probedSwitch->answer;
        if (answer == SwitchAnswer::Ready) {
            NoteIdleLogout(ShellStart::ReadIdleLogout(_probedSwitch->restOfLine));
            _sessionShell = ShellStart::ReadSessionShell(_probedSwitch->restOfLine);
        } else if (answer == SwitchAnswer::Refused)
            refusingShell = ShellStart::ReadRefusingShell(_probedSwitch->restOfLine);
        _probedSwitch.reset();
    } else {
        std::string token;
        if (!RemoteShell::DrawToken(token))
            return FailPreparation("No token could be drawn for the start of the session's shell.");
        // Typed as it is: the login shell is replaced before a frame's end could be printed. The
        // new shell's word that it is about to run is the answer waited for. Unattended, it is
        // the login's first answer and may take what is left of the login's bound, and no more.
        int const seconds = _loginBounded ? FirstAnswerSeconds()
                            : waits.commandTimeoutSeconds > 0 ? waits.commandTimeoutSeconds
                                                              : RemoteShell::DefaultTimeoutSeconds;
        answer = TypeSwitchLine(token, seconds, &refusingShell);
    }
    if (answer != SwitchAnswer::Ready) {
        // The close ended the wait (or the login with it): no cause of its own to report.
        if (_reconnecting || IsClosing())
            return false;
        if (answer == SwitchAnswer::Refused)
            return FailRefusedSwitch(refusingShell);
        if (answer == SwitchAnswer::None && _loginBounded && LoginTimeUp())
            return FailUnansweredLogin();
        if (answer == SwitchAnswer::None && _connectionLost)
            return FailEndedLoginShell();
        return FailLoginShell(HostLastWords());
    }
    // The login answered: what follows has the commands' own time-outs.
    _loginBounded = false;
    _sessionReached = true;
    XTrace::Info("Started the session's shell without the user's start files.");
    return true;
}

bool ShellRedirector::FailEndedLoginShell()
{
    return FailLoginWithCause(ErrorShellSetup, EndedBeforeAnswerText("ssh closed its terminal"));
}

std::string ShellRedirector::EndedBeforeAnswerText(char const* why)
{
    std::string const ended = EndedLoginShellText();
    if (!ended.empty())
        return ended;
    return "The session with " + LoginHostName() + " ended before its shell answered the program: " + why + ".";
}

std::string ShellRedirector::EndedLoginShellText()
{
    // ssh ends with the status of the session's command, the login shell, and with 255 for a
    // failure of its own (a connection lost).
    WaitForChildExit(waits.childExitMilliseconds);
    int const status = EndedChildStatus();
    if (status < 0 || status == 255)
        return {};
    // Why it ended is the host's to say: its last words, not a cause read into the status.
    std::string const words = HostLastWords();
    return "The login shell of " + LoginHostName() + " ended with status " + std::to_string(status) +
           " before it answered the program" +
           (words.empty() ? std::string(", printing nothing of its own first.") : "; the last it printed: " + words + ".");
}

void ShellRedirector::NoteIdleLogout(int seconds)
{
    if (seconds <= 0 || _idleLogoutSaid)
        return;
    _idleLogoutSaid = true;
    // Before the host said its name it is known by the configured one.
    std::string const host = _prepared ? std::string(ShellQuoting::Visible(_hostName).GetPtr()) : LoginHostName();
    XTrace::Info("The logins to {0,s} log an idle shell out after {1,n} seconds (TMOUT): the session's shell has "
                 "no such limit.",
                 FormatArgs(String(host.c_str()), seconds));
}

ShellRedirector::SwitchAnswer ShellRedirector::AwaitSwitch(std::string const& token, std::string const& prompt,
                                                           int seconds, std::string& restOfLine)
{
    std::string const ready = ShellStart::ReadyText(token);
    std::string const refused = ShellStart::RefusedText(token);
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Tells the line's echo and the shell's complaint apart; nothing of it is shown.
    ShellProbe lines(ShellStart::SwitchLine(token), {ready, refused});
    lines.Next(prompt);
    lines.Sent();
    // A shell that drops the line at once (a readonly variable its start file set, a syntax it
    // rejects) says so and waits at its prompt again: a refusal in its words. One that started
    // only after the line was typed may still read it after its prompt: it is given longer.
    auto const droppedQuiet = lines.TypedAtPrompt()
                                  ? std::chrono::milliseconds(waits.promptQuietMilliseconds)
                                  : std::chrono::milliseconds(std::chrono::seconds(waits.selectSeconds));
    auto lastOutput = std::chrono::steady_clock::now();
    std::string seen;
    char buffer[1024];
    for (;;) {
        auto const now = std::chrono::steady_clock::now();
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        if (left <= 0 || IsClosing())
            return SwitchAnswer::None;
        if (now - lastOutput >= droppedQuiet && lines.DroppedAtPrompt())
            return SwitchAnswer::Refused;
        // A start file may keep the login shell busy for the whole wait: the close is looked at
        // meanwhile.
        long long const slice = std::min<long long>(waits.promptQuietMilliseconds, SessionCheckMilliseconds);
        if (!ReadableWithin(_masterFd, static_cast<int>(std::min<long long>(left, slice))))
            continue;
        ssize_t const count = read(_masterFd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // The login shell ended at the failed replacement, and the session with it.
            _connectionLost = true;
            return SwitchAnswer::None;
        }
        lastOutput = std::chrono::steady_clock::now();
        seen.append(buffer, static_cast<size_t>(count));
        NoteHostText(std::string_view(buffer, static_cast<size_t>(count)));
        lines.Next(std::string_view(buffer, static_cast<size_t>(count)));
        size_t const found = seen.find(ready);
        // The line's end comes in the same write as its words: what is printed after it is the
        // new shell's, which reads nothing before the next line is typed.
        if (found != std::string::npos && seen.find('\n', found) != std::string::npos) {
            size_t const from = found + ready.size();
            restOfLine = seen.substr(from, seen.find_first_of("\r\n", from) - from);
            return SwitchAnswer::Ready;
        }
        // The refusal names the login shell after it, up to the line's end.
        size_t const refusal = seen.find(refused);
        if (refusal != std::string::npos && seen.find('\n', refusal) != std::string::npos) {
            size_t const from = refusal + refused.size();
            restOfLine = seen.substr(from, seen.find_first_of("\r\n", from) - from);
            return SwitchAnswer::Refused;
        }
        // Only a word's length is kept of what went before: a chatty start-up file grows nothing.
        if (seen.size() > 4096 && seen.find(ready) == std::string::npos && seen.find(refused) == std::string::npos)
            seen.erase(0, seen.size() - ready.size() - refused.size());
    }
}

bool ShellRedirector::TakeHostName()
{
    QORVA_FRAME();
    XTrace::Info("Getting the hostname....");
    NeverNullTransferable<ShellCommandBase> command(AllocShellCommandBase());
    if (command->Script(StaticString("hostname"), waits.commandTimeoutSeconds, readresponse_default) != 0)
        return FailPreparation("Failed to get the hostname.");
    String first;
    bool const answered = command->GetNextLine(first) && first.GetLength() > 0;
    String rest;
    while (command->GetNextLine(rest)) {}
    CommandOutcome const& outcome = command->LastOutcome();
    // A refused or failed hostname may still print (a usage line, a warning): only a clean
    // answer names the machine.
    if (answered && !outcome.Failed()) {
        _hostName.Adopt(first);
        XTrace::Info("Hostname '{0,s}' retrieved.", FormatArgs(_hostName));
        return true;
    }
    std::string why =
        outcome.Failed() ? "it ended with status " + std::to_string(outcome.status) : "it printed no name";
    if (!outcome.firstErrorLine.empty()) {
        String const said = ShellQuoting::Visible(String(outcome.firstErrorLine.c_str()));
        why += ", saying '" + std::string(said.GetPtr()) + "'";
    }
    String const address = ShellQuoting::Visible(_hostName);
    std::string const text = "The host name of " + std::string(address.GetPtr()) + " could not be read (" + why +
                             "): the machine keeps the name of its address.";
    XTrace::Error(text.c_str());
    SayOnConsole(text);
    return true;
}

bool ShellRedirector::RepeatPreparation()
{
    if (!_prepared)
        return true;
    // The bare login shell would write every later command into the user's history and run
    // outside the session's shell and English.
    _reconnecting = true;
    // Where nobody watches, nobody answers a reconnection: a question its start files ask gets no
    // line of the program's, and the login's bound gives the host up with the question quoted
    // (Reconnect). A watching user answers it as at the first login.
    _loginBounded = _unattended && waits.unattendedLoginSeconds > 0;
    _loginDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(waits.unattendedLoginSeconds);
    bool const ok = AnswerAfterReplayedLogin() && StartShell() && PrepareShell();
    _loginBounded = false;
    _reconnecting = false;
    if (!ok || _connectionLost) {
        _connectionLost = true;
        return false;
    }
    return true;
}

} // namespace Qorva
