// ShellRedirector: the ssh child on its pseudo-terminal, the first login's start (typed by the
// user, or scripted from the preset answers), what the host printed during a login and what a
// failed login says.
#include "TargetFramework/Targets/Unix/ShellRedirector.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string_view>
#include <utility>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/OS/Linux/ChildProcessGroups.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/OS/Linux/Terminal.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Unix/LoginPrompt.h"
#include "TargetFramework/Targets/Unix/PtyWaits.h"
#include "TargetFramework/Targets/Unix/ShellStart.h"

extern char** environ;

namespace Qorva {

namespace {

constexpr int MessageForkFailed = 63;
constexpr int MessageOpenPtmxFailed = 64;
constexpr int MessageUnlockptFailed = 158;
constexpr int MessageOpenFileLimit = 184;

// ssh's own lines on the terminal, which no host printed: a host key added to the known hosts,
// its errors ("ssh: ..."), the terminal it would not allocate, and its notices that the
// connection closed.
bool IsSshOwnLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    size_t const carriage = line.rfind('\r');
    if (carriage != std::string_view::npos)
        line.remove_prefix(carriage + 1);
    return (line.starts_with("Warning: Permanently added ") && line.ends_with(" to the list of known hosts.")) ||
           line.starts_with("ssh: ") || line.starts_with("Pseudo-terminal will not be allocated ") ||
           line.starts_with("PTY allocation request failed") ||
           ((line.starts_with("Connection to ") || line.starts_with("Shared connection to ")) &&
            (line.ends_with(" closed.") || line.ends_with(" closed by remote host.")));
}

// `text` without ssh's own lines.
std::string WithoutSshLines(std::string_view text)
{
    std::string kept;
    while (!text.empty()) {
        size_t const lineFeed = text.find('\n');
        std::string_view const line = text.substr(0, lineFeed == std::string_view::npos ? text.size() : lineFeed + 1);
        text.remove_prefix(line.size());
        if (!IsSshOwnLine(line.substr(0, line.size() - (line.back() == '\n' ? 1 : 0))))
            kept.append(line);
    }
    return kept;
}

} // namespace

bool ShellRedirector::FailLogin(int32_t code, int message)
{
    // A login the close ended failed for the close alone.
    if (IsClosing())
        return false;
    SendError(code, Strings::Table[message]);
    return false;
}

bool ShellRedirector::FailStart(IString const& text, int error)
{
    XTrace::Error("The ssh child could not be started: {0,s}", FormatArgs(String(DescribeFileError(error))));
    if (!IsDescriptorShortage(error)) {
        SendError(ErrorLogin, text);
        return false;
    }
    FixedString const limit(Strings::Table[MessageOpenFileLimit], FormatArgs(String(OpenFileLimitText())));
    SendError(ErrorOutOfDescriptors, FixedString("{0,s}{1,s}", FormatArgs(text, limit)));
    return false;
}

bool ShellRedirector::ForkAndExec()
{
    QORVA_FRAME();
    // The master must not leak into any other child this process starts.
    int const master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        int const error = errno;
        XTrace::Error("Failed to open /dev/ptmx.");
        return FailStart(Strings::Table[MessageOpenPtmxFailed], error);
    }
    char slaveName[128] = {};
    if (unlockpt(master) != 0 || ptsname_r(master, slaveName, sizeof slaveName) != 0) {
        int const error = errno;
        close(master);
        XTrace::Error("Failed to unlockpt /dev/ptmx.  Error {0,n}", FormatArgs(error));
        return FailStart(FixedString(Strings::Table[MessageUnlockptFailed], FormatArgs(error)), error);
    }
    _slaveName = slaveName;

    // Everything the child needs is made here: after fork it may only make async-signal-safe
    // calls (another thread may hold the allocator's lock at the moment of the fork).
    std::string const program = FindOnPath(_sshPath.IsNull() ? "ssh" : _sshPath.GetPtr());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(_sshPath.IsNull() ? "ssh" : _sshPath.GetPtr()));
    for (std::string& argument : _argv)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> environment;
    static char terminalType[] = "TERM=dumb";
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "TERM=", 5) != 0)
            environment.push_back(*entry);
    environment.push_back(terminalType);
    environment.push_back(nullptr);
    std::string const execFailure = "Failed to execvp " + std::string(argv[0]);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // ssh starts only once it is listed for the exits that skip the close: one started by a
    // reconnection while the process ends would otherwise outlive it.
    ListingGate gate;
    if (!gate.Open()) {
        int const error = errno;
        close(master);
        XTrace::Error("Failed to make the pipe that starts the ssh child.  Error {0,n}", FormatArgs(error));
        return FailStart(Strings::Table[MessageForkFailed], error);
    }

    pid_t const pid = fork();
    if (pid < 0) {
        int const error = errno;
        close(master);
        XTrace::Error("Fork failed!");
        return FailStart(Strings::Table[MessageForkFailed], error);
    }
    if (pid == 0) {
        // ssh's own failures end it with 255, a status no login shell's end is taken for: a
        // start that fails here before ssh runs ends with the same.
        int const StartFailedStatus = 255;
        close(master);
        // A session of its own, so a process group of its own too: the close ends ssh together
        // with whatever it starts (a ProxyCommand helper).
        setsid();
        if (!gate.WaitInChild())
            _exit(StartFailedStatus);
        int const slave = open(slaveName, O_RDWR);
        if (slave < 0)
            _exit(StartFailedStatus);
        if (ioctl(slave, TIOCSCTTY, 0) != 0)
            _exit(StartFailedStatus);
        if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0)
            _exit(StartFailedStatus);
        // Only the terminal stays open in ssh.
        syscall(SYS_close_range, 3U, ~0U, 0U);
        termios settings;
        if (tcgetattr(0, &settings) != 0)
            _exit(StartFailedStatus);
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE);
        settings.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        if (tcsetattr(0, TCSANOW, &settings) != 0)
            _exit(StartFailedStatus);
        sigaction(SIGHUP, &ignore, nullptr);
        sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        execve(program.c_str(), argv.data(), environment.data());
        ssize_t const written = write(2, execFailure.data(), execFailure.size());
        (void)written;
        _exit(StartFailedStatus);
    }
    _masterFd = master;
    _childPid = pid;
    _hostTail.clear();
    _typedLines.clear();
    _tracedEcho = UserEchoMask();
    _tailEcho = UserEchoMask();
    _loginShowedNothing = false;
    _shellOutOfStep = false;
    _carriesOutcome = false;
    SetLateCommand(std::string(), std::string());
    _shellStuck = false;
    _sessionReached = false;
    // The exits that never reach the close end the group from this list.
    if (!gate.ListAndRelease(pid))
        XTrace::Error("Too many ssh children to end at an exit: the one of {0,s} is ended by its close only.",
                      FormatArgs(_displayCommandLine));
    StackLock guard(_procLock);
    ++_outstandingProcs;
    _running.push_back(this);
    return true;
}

bool ShellRedirector::WriteAll(char const* data, size_t length)
{
    while (length > 0) {
        ssize_t const written = write(_masterFd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool ShellRedirector::Initialize()
{
    QORVA_FRAME();
    StackLock guard(_connectionLock);
    _firstLoginUnderWay = true;
    _loginBounded = _unattended && waits.unattendedLoginSeconds > 0;
    _loginUnanswered = false;
    _sessionStartText.clear();
    _probedSwitch.reset();
    _takeOverUnsaid = false;
    _loginDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(waits.unattendedLoginSeconds);
    if (!ForkAndExec()) {
        _firstLoginUnderWay = false;
        return false;
    }
    // A close asked for before the child was listed found nothing to end (OnCloseRequested).
    if (IsClosing())
        OnCloseRequested();
    _initializing = true;
    bool ok;
    if (_presetLogin) {
        ok = Reconnect() && AnswerAfterReplayedLogin();
        if (ok) {
            Terminal(_masterFd).DisableEcho();
            _initializing = false;
            ok = GetHostnameAfterAuth();
        }
    } else {
        ok = InteractiveInitialize();
    }
    _initializing = false;
    _loginBounded = false;
    _firstLoginUnderWay = false;
    // A step that failed inside the remote shell left its error pending: the application waits
    // for the outcome of the discovery, so it must hear of it; a login the close ended failed
    // for the close alone.
    if (!ok && IsClosing())
        _pendingError.reset();
    if (!ok)
        PostPendingError();
    return ok;
}

void ShellRedirector::WriteConsole(int message)
{
    IString const& text = Strings::Table[message];
    if (_consoleOut == 1) {
        text.StandardOut();
        return;
    }
    ssize_t const written = write(_consoleOut, text.GetPtr(), static_cast<size_t>(text.GetLength()));
    (void)written;
}

void ShellRedirector::NoteHostText(std::string_view piece)
{
    // A line's worth or two is all a message quotes.
    constexpr size_t Kept = 4096;
    _lastHostOutput = std::chrono::steady_clock::now();
    _hostTail.append(_tailEcho.Next(piece));
    if (_hostTail.size() > Kept)
        _hostTail.erase(0, _hostTail.size() - Kept);
}

std::string ShellRedirector::HostText() const
{
    return WithoutSshLines(_hostTail);
}

std::string ShellRedirector::HostLastWords() const
{
    std::string const line = HostLastLine(HostText(), _typedLines, OwnNames());
    if (line.empty())
        return {};
    String const visible = ShellQuoting::Visible(String(line.c_str()));
    return "'" + std::string(visible.GetPtr(), static_cast<size_t>(visible.GetLength())) + "'";
}

void ShellRedirector::NoteUserLine(std::string_view line)
{
    _tracedEcho.Typed(line);
    _tailEcho.Typed(line);
}

std::string ShellRedirector::LoginHostName() const
{
    std::string const address = ShellStart::DestinationHost(_argv);
    std::string name = _configuredName.empty() ? address : _configuredName;
    if (!_configuredName.empty() && !address.empty() && address != _configuredName)
        name += " (" + address + ")";
    String const visible = ShellQuoting::Visible(String(name.c_str()));
    return visible.IsNull() ? std::string() : std::string(visible.GetPtr(), static_cast<size_t>(visible.GetLength()));
}

void ShellRedirector::SetConfiguredName(IString const& name)
{
    _configuredName = name.IsNull() ? std::string() : std::string(name.GetPtr(), static_cast<size_t>(name.GetLength()));
}

bool ShellRedirector::FailLoginWithCause(int32_t code, std::string const& text)
{
    // The application traces and shows the error's text; a login the close ended failed for the
    // close alone.
    _loginBounded = false;
    if (IsClosing())
        return false;
    // A reconnection's failure is said once, by the reconnection.
    if (_reconnecting) {
        XTrace::Error(text.c_str());
        return false;
    }
    _pendingError.reset();
    _status = StatusError;
    OnCommunicationError(NeverNullTransfer<CommunicationError>(new CommunicationError(this, code, String(text.c_str()))));
    return false;
}

bool ShellRedirector::SessionBegan(Terminal& master)
{
    master.Refresh();
    return !master.HasFailed() && master.GetSettings().c_lflag == 0;
}

bool ShellRedirector::LoginTimeUp() const
{
    return std::chrono::steady_clock::now() >= _loginDeadline;
}

bool ShellRedirector::FailUnansweredLogin()
{
    // Before the host said its name the user knows it by its configured name and address.
    std::string const host = _hostName.GetLength() > 0 && _configuredName.empty()
                                 ? std::string(ShellQuoting::Visible(_hostName).GetPtr())
                                 : LoginHostName();
    // What the host printed last is what waited for an answer: a question, a prompt of ssh's;
    // a line with nothing drawn on it is no prompt.
    std::string const words = HostLastWords();
    // The quiet after which a line the host waits at is judged (AwaitShellAnswer's for a line in
    // doubt): a host that printed within it had not yet stopped.
    auto const judged = std::max<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(waits.promptQuietMilliseconds), std::chrono::seconds(1));
    bool const printing = std::chrono::steady_clock::now() - _lastHostOutput < judged;
    std::string const seconds = std::to_string(waits.unattendedLoginSeconds);
    std::string said = printing ? "The login of " + host + " was still printing after " + seconds +
                                      " seconds, and nobody watches this run to wait for it: the host is given up."
                                : "The login of " + host + " answered nothing within " + seconds +
                                      " seconds, and nobody watches this run to answer it: the host is given up.";
    // A host still printing showed no prompt yet: what it printed last says more.
    if (_loginShowedNothing && !printing)
        said += " It showed no prompt" + (words.empty() ? std::string(".") : "; the host printed last: " + words + ".");
    else if (!words.empty())
        said += " The host printed last: " + words + ".";
    return FailLoginWithCause(ErrorLogin, said);
}

void ShellRedirector::GetLastFullLine(String& out, IString const& text)
{
    if (text.IsNull()) {
        out.Copy(StaticString(""));
        return;
    }
    std::string const whole(text.GetPtr(), static_cast<size_t>(text.GetLength()));
    size_t end = whole.find_last_not_of('\n');
    if (end == std::string::npos) {
        out.Copy(StaticString(""));
        return;
    }
    size_t const lineFeed = whole.rfind('\n', end);
    size_t const start = lineFeed == std::string::npos ? 0 : lineFeed + 1;
    out.Copy(String(whole.substr(start, end + 1 - start).c_str()));
}

} // namespace Qorva
