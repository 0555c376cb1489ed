// ShellRedirector: the first login as the user types it (relayed between the console and ssh) or,
// unattended, as nobody does - up to ssh's raw terminal, each answer kept to be replayed.
#include "TargetFramework/Targets/Unix/ShellRedirector.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <unistd.h>

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/Terminal.h"
#include "Core/Strings/FormatArgs.h"
#include "TargetFramework/Targets/Unix/PtyWaits.h"

namespace Qorva {

namespace {

constexpr int MessageConnectFailed = 56;
constexpr int MessageNoResponse = 100;

// The ended lines of what an unattended login printed, taken out of `held` to be shown; the
// unfinished last one stays until it ends (a prompt never does). A host that never ends its
// line is shown in pieces: no prompt is that long.
std::string TakeEndedLines(std::string& held)
{
    size_t const lineFeed = held.rfind('\n');
    size_t const whole = lineFeed != std::string::npos ? lineFeed + 1 : held.size() > 4096 ? held.size() : 0;
    std::string ended = held.substr(0, whole);
    held.erase(0, whole);
    return ended;
}

} // namespace

// The state of the login up to ssh's raw terminal (InteractiveInitialize).
struct ShellRedirector::SshLogin
{
    SshLogin(int masterFd, int consoleIn) : master(masterFd), console(consoleIn), readConsole(!console.HasFailed()) {}

    Terminal master;
    Terminal console;
    bool readConsole;
    // What ssh printed since the user's last answer, which the answer is kept with.
    std::string output;
    // What the user typed of a line not ended yet; wiped once passed on.
    std::string typed;
    // The host's bytes reach the operator's terminal escaped: a host's root may print anything.
    LoginEcho echo;
    // Unattended, nobody types into the login shell's prompt: it is not shown (ShellProbe).
    std::string held;
    // What an attended login read in the moment its session began: its shell's, which the probe
    // shows as it shows what follows.
    std::string sessionStart;
};

bool ShellRedirector::InteractiveInitialize()
{
    QORVA_FRAME();
    SshLogin login(_masterFd, _consoleIn);
    if (!login.readConsole)
        XTrace::Info("Failed to get original termios from STDIN.");
    SshLoginStep const step = AwaitSessionBegan(login);
    // Nobody answers an unattended login's questions: its bound alone ends them. What it read
    // and did not show yet is the probe's to show.
    if (step == SshLoginStep::Began &&
        !AwaitShellAnswer(login.echo, login.console, login.readConsole && !_unattended,
                          _unattended ? std::exchange(login.held, std::string()) : login.sessionStart)) {
        login.console.Restore();
        return false;
    }
    // What a login that did not begin waits at (ssh's password prompt) is shown.
    ShowLoginText(login.echo, login.echo.Next(login.held));
    ShowLoginText(login.echo, login.echo.Rest());
    login.console.Restore();
    if (IsClosing())
        return false;
    if (step == SshLoginStep::Unanswered)
        return FailUnansweredLogin();
    if (step == SshLoginStep::SshEnded) {
        // A login shell that its start files end at once takes ssh with it before the terminal
        // was seen raw: ssh's status tells it from a connection that failed.
        std::string const ended = EndedLoginShellText();
        if (!ended.empty())
            return FailLoginWithCause(ErrorLogin, ended);
    }
    if (step != SshLoginStep::Began)
        return FailLogin(ErrorLogin, MessageConnectFailed);
    _takeOverUnsaid = true;
    login.master.DisableEcho();
    _initializing = false;
    if (_prompts.Count() > 0)
        _sshPassword.Copy(_prompts[_prompts.Count() - 1]->_answer);
    return GetHostnameAfterAuth();
}

ShellRedirector::SshLoginStep ShellRedirector::AwaitSessionBegan(SshLogin& login)
{
    // The user may still type (a password, a one-time code): an attended login waits for as long
    // as it takes, saying so every selectSeconds of quiet.
    auto quietSince = std::chrono::steady_clock::now();
    while (!IsClosing()) {
        if (_loginBounded && LoginTimeUp())
            return SshLoginStep::Unanswered;
        bool consoleReady = false;
        int const ready =
            WaitReadableMs(_masterFd, login.readConsole ? _consoleIn : -1, SessionCheckMilliseconds, consoleReady);
        if (ready == 0 && !consoleReady) {
            if (SessionBegan(login.master))
                return SshLoginStep::Began;
            auto const now = std::chrono::steady_clock::now();
            if (now - quietSince >= std::chrono::seconds(waits.selectSeconds) && !IsClosing()) {
                WriteConsole(MessageNoResponse);
                quietSince = now;
            }
            continue;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return SshLoginStep::Failed;
        }
        quietSince = std::chrono::steady_clock::now();
        SshLoginStep const read = ready > 0 ? ReadSshOutput(login) : SshLoginStep::Waiting;
        if (read != SshLoginStep::Waiting)
            return read;
        if (consoleReady && !PassSshAnswer(login))
            return SshLoginStep::Failed;
    }
    return SshLoginStep::Failed;
}

ShellRedirector::SshLoginStep ShellRedirector::ReadSshOutput(SshLogin& login)
{
    char buffer[1024];
    ssize_t const count = read(_masterFd, buffer, sizeof buffer);
    if (count <= 0) {
        XTrace::Info("Reading from ssh stream failed with errno={0,n}", FormatArgs(count == 0 ? 0 : errno));
        return SshLoginStep::SshEnded;
    }
    std::string_view const piece(buffer, static_cast<size_t>(count));
    NoteHostText(piece);
    login.output += piece;
    if (_unattended) {
        login.held.append(piece);
        ShowLoginText(login.echo, login.echo.Next(ShownLines(TakeEndedLines(login.held))));
    } else if (SessionBegan(login.master)) {
        login.sessionStart.assign(piece);
        return SshLoginStep::Began;
    } else {
        ShowLoginText(login.echo, login.echo.Next(piece));
    }
    if (login.readConsole)
        MirrorEcho(login.master, login.console);
    return SessionBegan(login.master) ? SshLoginStep::Began : SshLoginStep::Waiting;
}

bool ShellRedirector::PassSshAnswer(SshLogin& login)
{
    char buffer[1024];
    ssize_t const count = read(_consoleIn, buffer, sizeof buffer);
    if (count <= 0) {
        XTrace::Info("Reading from stdin stream failed with errno={0,n}", FormatArgs(count == 0 ? 0 : errno));
        return false;
    }
    login.typed.append(buffer, static_cast<size_t>(count));
    std::fill(buffer, buffer + count, '\0');
    if (login.typed.back() != '\n')
        return true;
    login.master.Refresh();
    // ssh echoes only what it does not read as a secret.
    if (!login.master.HasFailed() && login.master.IsEchoOn())
        NoteUserLine(login.typed);
    bool const written = WriteAll(login.typed.data(), login.typed.size());
    if (!written)
        XTrace::Error("Write to SSH failed.");
    else
        KeepAnswer(login.output, login.typed, login.master);
    std::fill(login.typed.begin(), login.typed.end(), '\0');
    login.typed.clear();
    login.output.clear();
    return written;
}

void ShellRedirector::MirrorEcho(Terminal& master, Terminal& console)
{
    // What ssh reads without echo (a password) the console takes without echo too.
    master.Refresh();
    console.Refresh();
    if (master.IsEchoOn() && !console.IsEchoOn()) {
        XTrace::Info("Enabling echo on stdin.");
        console.EnableEcho();
    } else if (!master.IsEchoOn() && console.IsEchoOn()) {
        XTrace::Info("Disabling echo on stdin.");
        console.DisableEcho();
    }
}

void ShellRedirector::KeepAnswer(std::string const& asked, std::string const& typed, Terminal& master)
{
    String prompt;
    GetLastFullLine(prompt, String(asked.c_str()));
    // The host-key question is the user's alone: never replayed.
    if (prompt.GetLength() == 0 || IsHostQuestion(asked))
        return;
    auto* response = new ExpectResponse();
    response->_prompt.Adopt(prompt);
    response->_answer.SetFromPlainText(String(typed.c_str()));
    response->_answer.EncryptAndClearPlainText();
    response->_withoutEcho = !master.HasFailed() && !master.IsEchoOn();
    _prompts.Add(response);
}

} // namespace Qorva
