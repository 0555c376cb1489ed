#include "TargetFramework/Targets/Unix/ShellRedirector.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/RemoteShellCommand.h"
#include "Core/OS/Linux/RemoteShellDirectory.h"
#include "Core/OS/Linux/RemoteShellFile.h"
#include "Core/OS/Linux/Terminal.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Time/TimeSpan.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Unix/UnixVariant.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"

extern char** environ;

namespace Qorva {

namespace {

constexpr int MessageCanceled = 16;
constexpr int MessageConnectFailed = 56;
constexpr int MessageForkFailed = 63;
constexpr int MessageOpenPtmxFailed = 64;
constexpr int MessageNoResponse = 100;
constexpr int MessageUnexpectedSsh = 123;
constexpr int MessageTakingOver = 142;
constexpr int MessageUnlockptFailed = 158;

constexpr int32_t ReconnectBit = 0x40000000;
constexpr int32_t FatalBit = 0x20000000;

bool Has(IString const& text, char const* part)
{
    return !text.IsNull() && text.Contains(part);
}

// ssh asks whether to trust an unknown host key: only the user may answer that.
bool IsHostQuestion(std::string const& text)
{
    return text.find("authenticity of host") != std::string::npos ||
           text.find("continue connecting") != std::string::npos;
}

void SleepSeconds(int seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

// 1 when readable, 0 after the time-out, -1 on failure.
int WaitReadable(int descriptor, int otherDescriptor, int seconds, bool& otherReady)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(descriptor, &set);
    int highest = descriptor;
    if (otherDescriptor >= 0) {
        FD_SET(otherDescriptor, &set);
        if (otherDescriptor > highest)
            highest = otherDescriptor;
    }
    timeval timeout{seconds, 0};
    int const ready = select(highest + 1, &set, nullptr, nullptr, &timeout);
    otherReady = ready > 0 && otherDescriptor >= 0 && FD_ISSET(otherDescriptor, &set);
    if (ready <= 0)
        return ready;
    return FD_ISSET(descriptor, &set) ? 1 : 0;
}

// The program's full path: as given when it names a directory, else the first executable match
// along PATH (resolved before fork, where searching would not be safe).
std::string ResolveProgram(char const* name)
{
    if (std::strchr(name, '/') != nullptr)
        return name;
    char const* path = std::getenv("PATH");
    std::string const directories = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= directories.size()) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        std::string candidate = directories.substr(start, end - start);
        candidate += candidate.empty() ? "" : "/";
        candidate += name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return name;
}

} // namespace

Lock ShellRedirector::_procLock;
AutoResetEvent ShellRedirector::_waitProcs;
int ShellRedirector::_outstandingProcs = 0;
int ShellRedirector::_childCloseWaitSeconds = 60;

ShellRedirector::ShellRedirector(NeverNull<TargetManager> const& manager, IString const& sshPath,
                                 IString const& commandLine)
    : UnixTarget(manager, StaticString("")), _sshPath(sshPath), _masterFd(-1), _childPid(0), _connectionLost(false),
      _prompts(16), _presetLogin(false), _initializing(false), _prepared(false), _consoleIn(0), _consoleOut(1)
{
    _connectionKind.Copy(StaticString("ssh"));
    if (!commandLine.IsNull())
        _commandLine.assign(commandLine.GetPtr(), static_cast<size_t>(commandLine.GetLength()));
    ParseArgs();
    // The line is logged and saved: it keeps no line end of any kind.
    std::string display = _commandLine;
    while (!display.empty() && (display.back() == '\n' || display.back() == '\r'))
        display.pop_back();
    for (char& c : display)
        if (c == '\n' || c == '\r')
            c = ' ';
    if (!commandLine.IsNull())
        _displayCommandLine.Copy(String(display.c_str()));
    XTrace::Info("Initiating discovery on a remote Unix server '{0,s}'", FormatArgs(_displayCommandLine));
}

ShellRedirector::~ShellRedirector() = default;

void ShellRedirector::ParseArgs()
{
    _argv.clear();
    size_t const length = _commandLine.size();
    size_t start = 0;
    size_t index = 0;
    bool inQuotes = false;
    bool full = false;
    auto take = [&](size_t end, bool keepEmpty) {
        std::string word = _commandLine.substr(start, end - start);
        if ((word.empty() && !keepEmpty) || (word == "ssh" && _argv.empty() && !keepEmpty))
            return;
        _argv.push_back(word);
        full = _argv.size() >= static_cast<size_t>(MaxArguments);
    };
    for (; index < length && _commandLine[index] != '\0' && !full; ++index) {
        char const c = _commandLine[index];
        if (!inQuotes && (c == ' ' || c == '\n')) {
            take(index, false);
            start = index + 1;
        } else if (!inQuotes && c == '"') {
            start = index + 1;
            inQuotes = true;
        } else if (inQuotes && c == '"') {
            take(index, true);
            start = index + 1;
            inQuotes = false;
        }
    }
    if (!full && start < length) {
        size_t end = _commandLine.find('\0', start);
        take(end == std::string::npos ? length : end, false);
    }
}

std::vector<std::string> ShellRedirector::Arguments() const
{
    return _argv;
}

void ShellRedirector::PresetUsernameAndPassword(IString const& user, IString const& password)
{
    _presetLogin = true;
    FixedString const userAnswer("{0,s}\n", FormatArgs(user));
    FixedString const passwordAnswer("{0,s}\n", FormatArgs(password));
    struct Pair
    {
        char const* prompt;
        FixedString const* answer;
        bool withoutEcho;
    };
    for (Pair const& pair : {Pair{"user", &userAnswer, false}, Pair{"login", &userAnswer, false},
                             Pair{"password", &passwordAnswer, true}}) {
        auto* response = new ExpectResponse();
        response->_prompt.Copy(StaticString(pair.prompt));
        response->_answer.SetFromPlainText(*pair.answer);
        response->_answer.EncryptAndClearPlainText();
        response->_withoutEcho = pair.withoutEcho;
        _prompts.Add(response);
    }
    _sshPassword.SetFromPlainText(password);
    _sshPassword.EncryptAndClearPlainText();
}

void ShellRedirector::SetConsole(int inputDescriptor, int outputDescriptor)
{
    _consoleIn = inputDescriptor;
    _consoleOut = outputDescriptor;
}

bool ShellRedirector::FailLogin(int32_t code, int message)
{
    SendError(code, Strings::Table[message]);
    return false;
}

bool ShellRedirector::ForkAndExec()
{
    QORVA_FRAME();
    // The master must not leak into any other child this process starts.
    int const master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        XTrace::Error("Failed to open /dev/ptmx.");
        return FailLogin(ErrorLogin, MessageOpenPtmxFailed);
    }
    char slaveName[128] = {};
    if (unlockpt(master) != 0 || ptsname_r(master, slaveName, sizeof slaveName) != 0) {
        int const error = errno;
        close(master);
        XTrace::Error("Failed to unlockpt /dev/ptmx.  Error {0,n}", FormatArgs(error));
        SendError(ErrorLogin, Strings::Table[MessageUnlockptFailed], FormatArgs(error));
        return false;
    }
    _slaveName = slaveName;

    // Everything the child needs is made here: after fork it may only make async-signal-safe
    // calls (another thread may hold the allocator's lock at the moment of the fork).
    std::string const program = ResolveProgram(_sshPath.IsNull() ? "ssh" : _sshPath.GetPtr());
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
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);

    pid_t const pid = fork();
    if (pid < 0) {
        close(master);
        XTrace::Error("Fork failed!");
        return FailLogin(ErrorLogin, MessageForkFailed);
    }
    if (pid == 0) {
        close(master);
        setsid();
        int const slave = open(slaveName, O_RDWR);
        if (slave < 0)
            _exit(1);
        if (ioctl(slave, TIOCSCTTY, 0) != 0)
            _exit(1);
        if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0)
            _exit(1);
        // Only the terminal stays open in ssh.
        syscall(SYS_close_range, 3U, ~0U, 0U);
        termios settings;
        if (tcgetattr(0, &settings) != 0)
            _exit(1);
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE);
        settings.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        if (tcsetattr(0, TCSANOW, &settings) != 0)
            _exit(1);
        sigaction(SIGHUP, &ignore, nullptr);
        sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        execve(program.c_str(), argv.data(), environment.data());
        ssize_t const written = write(2, execFailure.data(), execFailure.size());
        (void)written;
        _exit(1);
    }
    _masterFd = master;
    _childPid = pid;
    StackLock guard(_procLock);
    ++_outstandingProcs;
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
    if (!ForkAndExec())
        return false;
    _initializing = true;
    bool ok;
    if (_presetLogin) {
        ok = Reconnect();
        if (ok) {
            Terminal(_masterFd).DisableEcho();
            _initializing = false;
            ok = GetHostnameAfterAuth();
        }
    } else {
        ok = InteractiveInitialize();
    }
    _initializing = false;
    // A step that failed inside the remote shell left its error pending: the application waits
    // for the outcome of the discovery, so it must hear of it.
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

bool ShellRedirector::InteractiveInitialize()
{
    QORVA_FRAME();
    Terminal master(_masterFd);
    Terminal console(_consoleIn);
    bool const readConsole = !console.HasFailed();
    if (!readConsole)
        XTrace::Info("Failed to get original termios from STDIN.");
    std::string output;
    std::string typed;
    bool ok = false;
    char buffer[1024];
    while (!IsClosing()) {
        bool consoleReady = false;
        int const ready =
            WaitReadable(_masterFd, readConsole ? _consoleIn : -1, waits.selectSeconds, consoleReady);
        if (ready == 0 && !consoleReady) {
            WriteConsole(MessageNoResponse);
            continue;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready > 0) {
            ssize_t const count = read(_masterFd, buffer, sizeof buffer - 1);
            if (count <= 0) {
                XTrace::Info("Reading from ssh stream failed with errno={0,n}", FormatArgs(count == 0 ? 0 : errno));
                break;
            }
            std::string const piece(buffer, static_cast<size_t>(count));
            output += piece;
            XTrace::Info("ShellRedirector: {0,s}", FormatArgs(String(piece.c_str())));
            ssize_t const written = write(_consoleOut, piece.data(), piece.size());
            if (written < 0)
                XTrace::Error("Write() to STDOUT for Shell Redirector prompt failed.");
            master.Refresh();
            if (readConsole) {
                console.Refresh();
                if (master.IsEchoOn() && !console.IsEchoOn()) {
                    XTrace::Info("Enabling echo on stdin.");
                    console.EnableEcho();
                } else if (!master.IsEchoOn() && console.IsEchoOn()) {
                    XTrace::Info("Disabling echo on stdin.");
                    console.DisableEcho();
                }
            }
            if (!master.HasFailed() && master.GetSettings().c_lflag == 0) {
                ok = true;
                break;
            }
        }
        if (consoleReady) {
            ssize_t const count = read(_consoleIn, buffer, sizeof buffer - 1);
            if (count <= 0) {
                XTrace::Info("Reading from stdin stream failed with errno={0,n}", FormatArgs(count == 0 ? 0 : errno));
                break;
            }
            typed.append(buffer, static_cast<size_t>(count));
            if (typed.back() != '\n')
                continue;
            master.Refresh();
            if (!WriteAll(typed.data(), typed.size())) {
                XTrace::Error("Write to SSH failed.");
                break;
            }
            String prompt;
            GetLastFullLine(prompt, String(output.c_str()));
            // The host-key question is the user's alone: never replayed.
            if (prompt.GetLength() > 0 && !IsHostQuestion(output)) {
                auto* response = new ExpectResponse();
                response->_prompt.Adopt(prompt);
                response->_answer.SetFromPlainText(String(typed.c_str()));
                response->_answer.EncryptAndClearPlainText();
                response->_withoutEcho = !master.HasFailed() && !master.IsEchoOn();
                _prompts.Add(response);
            }
            std::fill(typed.begin(), typed.end(), '\0');
            typed.clear();
            output.clear();
        }
    }
    console.Restore();
    if (!ok)
        return FailLogin(ErrorLogin, MessageConnectFailed);
    WriteConsole(MessageTakingOver);
    master.DisableEcho();
    _initializing = false;
    if (_prompts.Count() > 0)
        _sshPassword.Copy(_prompts[_prompts.Count() - 1]->_answer);
    return GetHostnameAfterAuth();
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

bool ShellRedirector::RunFramed(char const* command, String* firstLine)
{
    RemoteShell shell(_masterFd, _masterFd, NeverNull<IRemoteShellOwner>(this));
    if (shell.SendCommand(StaticString(command)) != 0)
        return false;
    if (shell.ReadResponse(waits.commandTimeoutSeconds, readresponse_default) != 0)
        return false;
    if (firstLine == nullptr)
        return true;
    String line;
    if (!shell.GetNextLine(line))
        return false;
    firstLine->Adopt(line);
    return true;
}

bool ShellRedirector::FailPreparation(char const* logLine)
{
    XTrace::Error(logLine);
    if (_reconnecting)
        return false;
    _pendingError.reset();
    _status = StatusError;
    OnCommunicationError(NeverNullTransfer<CommunicationError>(
        new CommunicationError(this, ErrorShellSetup, Strings::Table[MessageCanceled])));
    return false;
}

bool ShellRedirector::GetHostnameAfterAuth()
{
    QORVA_FRAME();
    InitTerminalAndShell();
    XTrace::Info("Getting the hostname....");
    String line;
    if (!RunFramed("hostname", &line))
        return FailPreparation("Failed to get the hostname.");
    _hostName.Adopt(line);
    XTrace::Info("Hostname '{0,s}' retrieved.", FormatArgs(_hostName));
    XTrace::Info("Getting the uname...");
    if (!RunFramed("uname", &line))
        return FailPreparation("Failed to get the uname.");
    _operatingSystem.Adopt(line);
    XTrace::Info("uname={0,s}", FormatArgs(_operatingSystem));
    if (!PrepareShell())
        return false;
    if (!RunFramed("echo $USER", &line))
        XTrace::Error("Failed to get the user.");
    else
        _shellUser.Adopt(line);
    _prepared = true;
    return true;
}

bool ShellRedirector::PrepareShell()
{
    if (_operatingSystem.IsNull() || Has(_operatingSystem, "linux") || Has(_operatingSystem, "Linux") ||
        Has(_operatingSystem, "solaris") || Has(_operatingSystem, "SunOS")) {
        if (!SetShellToBash())
            return false;
    }
    if (!RunFramed("unset MAILCHECK", nullptr))
        return FailPreparation("Failed to unset the MAILCHECK.");
    XTrace::Info("Unset the MAILCHECK notifications.");
    if (!RunFramed("unset HISTFILE", nullptr))
        return FailPreparation("Failed to unset the HISTFILE.");
    XTrace::Info("Unset the HISTFILE notifications.");
    if (!RunFramed("export LANG=$(locale -a | grep -i en_US.utf)", nullptr))
        return FailPreparation("Failed to export the environment var LANG to en_US.UTF-8.");
    XTrace::Info("Set the language to English.");
    return true;
}

bool ShellRedirector::SetShellToBash()
{
    QORVA_FRAME();
    String shell;
    if (!RunFramed("echo $SHELL", &shell))
        return FailPreparation("Failed to get the default SHELL environment.");
    XTrace::Info("Default shell: {0,s}", FormatArgs(shell));
    if (!Has(shell, "bash")) {
        if (!WriteAll("sh\n", 3))
            return FailPreparation("Failed to set the shell to sh.");
        SleepSeconds(waits.answerPauseSeconds);
        static char const startBash[] = "BASHPATH=`which bash`; $BASHPATH\n";
        if (!WriteAll(startBash, sizeof startBash - 1))
            return FailPreparation("Failed to set the shell to bash.");
        XTrace::Info("Set the shell to bash.");
        SleepSeconds(waits.answerPauseSeconds);
    }
    if (!RunFramed("trap 'kill -HUP -$$' exit", nullptr)) {
        // Without the trap the host keeps what an ended session started; the session itself
        // still works.
        XTrace::Error("Failed to set the trap for HUP.");
        _connectionLost = false;
        _status = StatusReady;
        _pendingError.reset();
    }
    return true;
}

bool ShellRedirector::InitTerminalAndShell()
{
    static char const command[] = "stty raw -echo\n";
    if (!WriteAll(command, sizeof command - 1))
        XTrace::Error("Write to disable echo failed.");
    return true;
}

NeverNullTransfer<ShellCommandBase> ShellRedirector::AllocShellCommandBase()
{
    return NeverNullTransfer<ShellCommandBase>(
        new RemoteShellCommand(_masterFd, _masterFd, NeverNull<IRemoteShellOwner>(this)));
}

NeverNullTransfer<ShellFileBase> ShellRedirector::AllocShellFileBase()
{
    return NeverNullTransfer<ShellFileBase>(
        new RemoteShellFile(_masterFd, _masterFd, NeverNull<IRemoteShellOwner>(this)));
}

NeverNullTransfer<ShellDirectoryBase> ShellRedirector::AllocShellDirectoryBase()
{
    return NeverNullTransfer<ShellDirectoryBase>(
        new RemoteShellDirectory(_masterFd, _masterFd, NeverNull<IRemoteShellOwner>(this)));
}

void ShellRedirector::FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config)
{
    FillMachineRecords(config);
    config->Type.Copy(StaticString("linux"));
    config->Address.Copy(GetMachine(0)->GetInitialName());
    config->CommandLine.Copy(_displayCommandLine);
}

// Loss, reconnection and close.

void ShellRedirector::SetToError(int code)
{
    if (IsClosing())
        return;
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
    if (_pendingError == nullptr)
        _pendingError = std::make_unique<CommunicationError>(
            this, code, FixedString(Strings::Table[MessageUnexpectedSsh], FormatArgs(GetDisplayName())));
}

void ShellRedirector::PostPendingError()
{
    if (_pendingError != nullptr)
        OnCommunicationError(NeverNullTransfer<CommunicationError>(_pendingError.release()));
}

bool ShellRedirector::CheckConnectionStatus()
{
    if (IsClosing())
        return false;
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
    while (command->GetNextLine(line)) {
    }
    if (CheckConnectionStatus())
        return true;
    return Reconnect();
}

void ShellRedirector::CloseMaster()
{
    if (_masterFd >= 0)
        close(_masterFd);
    _masterFd = -1;
}

void ShellRedirector::EndChild(char const* killedLine, char const* closedFormat)
{
    if (_childPid <= 0)
        return;
    kill(_childPid, SIGKILL);
    XTrace::Info(killedLine);
    while (waitpid(_childPid, nullptr, 0) < 0 && errno == EINTR) {
    }
    _childPid = 0;
    {
        StackLock guard(_procLock);
        --_outstandingProcs;
        _waitProcs.Set();
    }
    XTrace::Info(closedFormat, FormatArgs(_displayCommandLine));
}

bool ShellRedirector::Reconnect()
{
    QORVA_FRAME();
    StackLock guard(_connectionLock);
    if (IsClosing())
        return false;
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
    if (ReplayLogin())
        return true;
    // One loss, one report: the failed reconnection's.
    _pendingError.reset();
    if (!IsClosing())
        SendError(_initializing ? ErrorLogin : ErrorReconnectFailed, Strings::Table[MessageConnectFailed]);
    XTrace::Info("Failed to re-establish connection with server '{0,s}'.", FormatArgs(GetDisplayName()));
    return false;
}

bool ShellRedirector::ReplayLogin()
{
    Terminal master(_masterFd);
    char buffer[1024];
    for (int turn = 0; turn < waits.reconnectTurns; ++turn) {
        if (IsClosing())
            return false;
        bool unused = false;
        int const ready = WaitReadable(_masterFd, -1, waits.selectSeconds, unused);
        if (ready == 0) {
            XTrace::Info("No response from SSH server.");
            continue;
        }
        if (ready < 0)
            continue;
        ssize_t const count = read(_masterFd, buffer, sizeof buffer - 1);
        if (count <= 0)
            return false;
        std::string const text(buffer, static_cast<size_t>(count));
        String const shown(text.c_str());
        XTrace::Info("prompt: '{0,s}'", FormatArgs(shown));
        master.Refresh();
        if (!master.HasFailed() && master.GetSettings().c_lflag == 0) {
            _connectionLost = false;
            _pendingError.reset();
            master.DisableEcho();
            XTrace::Info("Connection re-established with server '{0,s}'.", FormatArgs(GetDisplayName()));
            InitTerminalAndShell();
            return RepeatPreparation();
        }
        if (IsHostQuestion(text)) {
            XTrace::Info("The host's key is asked about again; only the user may answer that.");
            return false;
        }
        ExpectResponse const* match = nullptr;
        for (int i = _prompts.Count() - 1; i >= 0 && match == nullptr; --i)
            if (text.find(_prompts[i]->_prompt.GetPtr()) != std::string::npos)
                match = _prompts[i];
        if (match == nullptr) {
            // A finished line (a banner, a warning of ssh) is no prompt: the prompt still comes.
            if (text.back() == '\n') {
                XTrace::Info("Skipped line '{0,s}' while logging in again.", FormatArgs(shown));
                continue;
            }
            XTrace::Info("Failed to match line '{0,s}' with expected prompt.", FormatArgs(shown));
            return false;
        }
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

bool ShellRedirector::RepeatPreparation()
{
    if (!_prepared)
        return true;
    // The bare login shell would write every later command into the user's history and run
    // outside bash and English.
    _reconnecting = true;
    bool const ok = PrepareShell();
    _reconnecting = false;
    if (!ok || _connectionLost) {
        _connectionLost = true;
        return false;
    }
    return true;
}

void ShellRedirector::OnClose()
{
    QORVA_FRAME();
    StackLock guard(_connectionLock);
    if (_masterFd >= 0) {
        XTrace::Info("Closing connection with remote Unix server '{0,s}'", FormatArgs(_displayCommandLine));
        GetVariant().Cleanup();
        XTrace::Info("Target status={0,n}", FormatArgs(static_cast<int>(_status.load())));
        if (!WriteAll("exit\n", 5))
            XTrace::Error("Write to close SSH session failed.");
        CloseMaster();
    } else {
        XTrace::Info("Remote Unix server '{0,s}' child process pipe not open.", FormatArgs(_displayCommandLine));
    }
    if (_childPid > 0) {
        XTrace::Info("Waiting on child process to terminate.");
        EndChild("Child process killed.", "Child process closed for {0,s}");
    }
}

int ShellRedirector::OutstandingProcs()
{
    StackLock guard(_procLock);
    return _outstandingProcs;
}

void ShellRedirector::SetChildCloseWaitSeconds(int seconds)
{
    _childCloseWaitSeconds = seconds;
}

void ShellRedirector::WaitForAllChildProcsToClose()
{
    for (;;) {
        int const outstanding = OutstandingProcs();
        if (outstanding <= 0)
            return;
        if (!_waitProcs.Wait(_childCloseWaitSeconds)) {
            XTrace::Info("Wait time limit for child proc closing expired.  Outstanding Processes: {0,n}",
                         FormatArgs(OutstandingProcs()));
            return;
        }
    }
}

} // namespace Qorva
