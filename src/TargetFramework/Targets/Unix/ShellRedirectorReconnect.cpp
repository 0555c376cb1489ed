// ShellRedirector: a lost connection - the pending error, the connection test and the
// reconnection that replays the login's recorded answers.
#include "TargetFramework/Targets/Unix/ShellRedirector.h"

#include <chrono>
#include <string>

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/OS/Linux/Terminal.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/string_span.h"
#include "Core/Time/TimeSpan.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Unix/LoginPrompt.h"
#include "TargetFramework/Targets/Unix/PtyWaits.h"

namespace Qorva {

namespace {

constexpr int MessageConnectFailed = 56;
constexpr int MessageUnexpectedSsh = 123;

constexpr int32_t ReconnectBit = 0x40000000;
constexpr int32_t FatalBit = 0x20000000;

// An answer typed with echo on goes only to the prompt ssh waits at, the unfinished last line:
// a banner such as "Authorized users only." mentions the word too, and a user name typed there
// would land in the password prompt, one failed password per login. A preset answer also wants
// the line to have a login prompt's form. A password is looked for anywhere in the text, and
// is typed only while the terminal does not echo (checked by the caller). Letter case is
// ignored: keyboard-interactive logins ask "Password:", others "password:".
bool IsAskedFor(ShellRedirector::ExpectResponse const& response, std::string const& text)
{
    string_span const prompt(response._prompt);
    if (response._withoutEcho)
        return string_span(text).contains(prompt, false);
    std::string_view const line = PendingPromptLine(text);
    return string_span(line.data(), line.size()).contains(prompt, false) &&
           (!response._atLoginPrompt || IsLoginPromptForm(line));
}

} // namespace

void ShellRedirector::SetToError(int code)
{
    SetToError(code, std::string());
}

void ShellRedirector::SetToError(int code, std::string const& cause)
{
    if (IsClosing()) {
        // The shell was lost during the close's clean-up: the connection check says so from now
        // on; the application, closing the target, hears nothing of it.
        _connectionLost = true;
        return;
    }
    if (!UnixTarget::IsDiscoveryComplete() && (code & ReconnectBit) != 0)
        code = (code & ~ReconnectBit) | FatalBit;
    _connectionLost = true;
    if ((code & ReconnectBit) != 0 && _status.load() != StatusError) {
        XTrace::Info("Setting status to reconnecting.");
        _status = StatusReconnecting;
    } else if ((code & FatalBit) != 0) {
        XTrace::Info("Setting status to error.");
        _status = StatusError;
    }
    if (_pendingError != nullptr)
        return;
    if (!cause.empty())
        _pendingError = std::make_unique<CommunicationError>(this, code, String(cause.c_str()));
    else
        _pendingError = std::make_unique<CommunicationError>(
            this, code, FixedString(Strings::Table[MessageUnexpectedSsh], FormatArgs(GetDisplayName())));
}

void ShellRedirector::SetLateCommand(std::string const& endMarker, std::string const& command)
{
    std::lock_guard<std::mutex> guard(_lateLock);
    _lateEndMarker = endMarker;
    _lateCommand = command;
}

std::string ShellRedirector::LateEndMarker() const
{
    std::lock_guard<std::mutex> guard(_lateLock);
    return _lateEndMarker;
}

void ShellRedirector::CommandNeverEnded()
{
    std::string command;
    {
        std::lock_guard<std::mutex> guard(_lateLock);
        command = _lateCommand;
    }
    _shellStuck = true;
    _connectionLost = true;
    String const host = ShellQuoting::Visible(GetDisplayName());
    std::string const text = "The command '" + command + "' on " + std::string(host.IsNull() ? "" : host.GetPtr()) +
                             " never ended: it waits for input that never comes, or hangs. The host is given up.";
    XTrace::Error(text.c_str());
    if (IsClosing())
        return;
    _status = StatusError;
    // The cause replaces a time-out's report not yet posted: one loss, one report.
    _pendingError = std::make_unique<CommunicationError>(this, RemoteShell::ErrorCodeBeforeDiscovery,
                                                         String(text.c_str()));
}

bool ShellRedirector::LateCommandEnded()
{
    if (_shellStuck.load())
        return false;
    if (_masterFd < 0 || LateEndMarker().empty())
        return true;
    RemoteShell shell(_masterFd, _masterFd, NeverNull<IRemoteShellOwner>(this));
    return shell.AwaitLateEnd(RemoteShell::DefaultTimeoutSeconds);
}

void ShellRedirector::PostPendingError()
{
    if (_pendingError != nullptr)
        OnCommunicationError(NeverNullTransfer<CommunicationError>(_pendingError.release()));
}

bool ShellRedirector::CheckConnectionStatus()
{
    if (IsClosing())
        return _cleaningUp.load() && !_connectionLost;
    PostPendingError();
    return !_connectionLost;
}

bool ShellRedirector::TestConnection()
{
    QORVA_FRAME();
    if (IsClosing())
        return false;
    NeverNullTransferable<ShellCommandBase> command(AllocShellCommandBase());
    char const* const argv[] = {"echo", "test", nullptr};
    if (command->Run("echo", argv) != 0) {
        CheckConnectionStatus();
        return Reconnect();
    }
    String line;
    while (command->GetNextLine(line)) {}
    if (CheckConnectionStatus())
        return true;
    return Reconnect();
}

bool ShellRedirector::Reconnect()
{
    QORVA_FRAME();
    StackLock guard(_connectionLock);
    if (IsClosing())
        return false;
    // A command that never ends would wait again in every new login, each poll: the host is
    // given up instead, with that cause.
    if (!LateCommandEnded()) {
        PostPendingError();
        return false;
    }
    XTrace::Info("Reconnecting...");
    if (_masterFd >= 0) {
        XTrace::Info("Closing child pipe...");
        CloseMaster();
    }
    EndChild("Closing child process to terminate for reconnect.", "Child process closed for {0,s} during reconnect");
    if (IsClosing())
        return false;
    DateTime now;
    now.SetToUtcNow();
    if (_lastReconnect.GetTicks() != 0) {
        TimeSpan const since(&_lastReconnect, &now);
        if (since.TotalSeconds() < waits.reconnectRefusalSeconds)
            return false;
    }
    XTrace::Info("ShellRedirector::Fetch() Attempting to reconnect to server '{0,s}'.", FormatArgs(GetDisplayName()));
    _lastReconnect.Copy(now);
    if (!ForkAndExec())
        return false;
    ++_loginNumber;
    _loginUnanswered = false;
    _sessionStartText.clear();
    if (ReplayLogin())
        return true;
    // One loss, one report: the failed reconnection's.
    _pendingError.reset();
    if (_loginUnanswered && !IsClosing())
        return FailUnansweredLogin();
    if (!IsClosing())
        SendError(_initializing ? ErrorLogin : ErrorReconnectFailed, Strings::Table[MessageConnectFailed]);
    XTrace::Info("Failed to re-establish connection with server '{0,s}'.", FormatArgs(GetDisplayName()));
    return false;
}

bool ShellRedirector::ReplayLogin()
{
    Terminal master(_masterFd);
    char buffer[1024];
    // What ssh printed since the last answer or skipped line. A read takes at most a buffer's
    // worth, and a long banner arrives in such pieces: one may end just after a "login:" inside
    // the banner. Only once the terminal has been quiet for a moment is the text whole up to
    // where ssh waits, and only then is its unfinished last line taken for a prompt.
    std::string text;
    auto const established = [&] {
        _connectionLost = false;
        _pendingError.reset();
        master.DisableEcho();
        XTrace::Info("Connection re-established with server '{0,s}'.", FormatArgs(GetDisplayName()));
        return RepeatPreparation();
    };
    // A turn is a read, a failed wait, or selectSeconds of quiet.
    auto quietSince = std::chrono::steady_clock::now();
    for (int turn = 0; turn < waits.reconnectTurns; ++turn) {
        if (IsClosing())
            return false;
        if (_loginBounded && LoginTimeUp()) {
            _loginUnanswered = true;
            return false;
        }
        bool unused = false;
        int const ready = WaitReadableMs(_masterFd, -1, SessionCheckMilliseconds, unused);
        if (ready == 0) {
            // The session may begin without a byte of output.
            if (SessionBegan(master))
                return established();
            auto const now = std::chrono::steady_clock::now();
            if (now - quietSince < std::chrono::seconds(waits.selectSeconds)) {
                --turn;
                continue;
            }
            quietSince = now;
            XTrace::Info("No response from SSH server.");
            continue;
        }
        if (ready < 0)
            continue;
        quietSince = std::chrono::steady_clock::now();
        ssize_t const count = read(_masterFd, buffer, sizeof buffer - 1);
        if (count <= 0)
            return false;
        std::string const piece(buffer, static_cast<size_t>(count));
        NoteHostText(piece);
        XTrace::Info("prompt: '{0,s}'", FormatArgs(String(piece.c_str())));
        if (SessionBegan(master)) {
            _sessionStartText = piece;
            return established();
        }
        text += piece;
        if (ReadableWithin(_masterFd, waits.promptQuietMilliseconds))
            continue;
        String const shown(text.c_str());
        if (IsHostQuestion(text)) {
            XTrace::Info("The host's key is asked about again; only the user may answer that.");
            return false;
        }
        ExpectResponse const* match = nullptr;
        for (int i = _prompts.Count() - 1; i >= 0 && match == nullptr; --i)
            if (IsAskedFor(*_prompts[i], text))
                match = _prompts[i];
        if (match == nullptr) {
            // A finished line (a banner, a warning of ssh) or a bare line end is no prompt: the
            // prompt still comes.
            size_t const last = text.find_last_not_of("\r");
            if (last == std::string::npos || text[last] == '\n' ||
                text.find_first_not_of(" \t\r\n") == std::string::npos) {
                XTrace::Info("Skipped line '{0,s}' while logging in again.", FormatArgs(shown));
                text.clear();
                continue;
            }
            XTrace::Info("Failed to match line '{0,s}' with expected prompt.", FormatArgs(shown));
            return false;
        }
        text.clear();
        if (match->_withoutEcho && (master.HasFailed() || master.IsEchoOn())) {
            // The matching text is in something ssh shows (a banner), not a password prompt.
            XTrace::Info("Prompt text met while the terminal echoes; waiting for the prompt.");
            continue;
        }
        Secret answer(match->_answer);
        answer.Decrypt();
        bool const written = WriteAll(answer.GetPtr(), static_cast<size_t>(answer.GetLength()));
        answer.Dispose();
        if (!written) {
            XTrace::Error("Write to SSH child failed.");
            continue;
        }
        SleepSeconds(waits.answerPauseSeconds);
    }
    return false;
}

} // namespace Qorva
