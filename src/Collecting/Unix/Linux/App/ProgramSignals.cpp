#include "Collecting/Unix/Linux/App/ProgramSignals.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/RunTempFiles.h"
#include "Core/OS/Linux/ChildProcessGroups.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/NumberText.h"
#include "Core/Threading/Thread.h"
#include "FileFormats/Zelvan/PLogWriter.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"
#include "WebServices/OstivWebServiceConnection.h"

namespace Qorva {

qorva* _qorva = nullptr;

namespace {

constexpr int MsgCrashed = 130;
// The "being written" notice is shown at most this often.
constexpr int64_t FinishingNoticeMs = 1000;
// The longest wait for the targets' closes on an exit that is not the manager's end; each close
// bounds its own waits well within it. The test flag "CloseWaitSeconds=N" shortens it, so that a
// test of a close that never ends reaches the exit soon.
constexpr unsigned TargetCloseWaitMs = 30000;
constexpr const char* CloseWaitFlag = "CloseWaitSeconds";
// After a worker of the program failed, the process ends within this time whatever the
// session's finish does: the failed part may be one the finish waits for.
constexpr std::chrono::minutes FailureFinishLimit{10};

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Written to the relay's pipe to end it.
constexpr unsigned char StopRelay = 0;

// The write end of the relay's pipe, or -1 while no relay runs.
std::atomic<int> g_signalPipe{-1};

termios g_consoleSettings;
int g_consoleDescriptor = -1;

char g_crashTracePath[PATH_MAX];
// Big enough for the handler's own frames and a few of libc's.
alignas(16) char g_alternateStack[64 * 1024];

// The terminal showed "^C" where the cursor was: what follows starts on a line of its own.
void EndEchoedInterruptLine()
{
    termios now{};
    if (g_consoleDescriptor >= 0 && ::tcgetattr(g_consoleDescriptor, &now) == 0 && (now.c_lflag & ECHO) != 0 &&
        (now.c_lflag & ECHOCTL) != 0)
        PrintText("\n");
}

// Reads the pipe and acts on each signal outside the handler.
class SignalRelay : public Thread
{
public:
    explicit SignalRelay(int readEnd) : _readEnd(readEnd) {}
    ~SignalRelay() override
    {
        Join();
        ::close(_readEnd);
    }

protected:
    void DoWork() override
    {
        for (;;) {
            unsigned char signal = 0;
            ssize_t n = ::read(_readEnd, &signal, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || signal == StopRelay)
                return;
            qorva* app = _qorva;
            if (app == nullptr)
                continue;
            if (signal == SIGINT) {
                EndEchoedInterruptLine();
                app->OnSignalInt();
            } else if (signal == SIGTERM) {
                // `kill`, a service manager's stop, a shutdown: what was collected is kept as
                // after Ctrl-C.
                XTrace::Info("SIGTERM received: handled as Ctrl-C.");
                app->OnSignalInt();
            } else if (signal == SIGHUP)
                app->OnSignalHup();
        }
    }

private:
    int _readEnd;
};

SignalRelay* g_relay = nullptr;

// Runs FinishUp on the main thread's loop, where the session's other steps run.
class FinishUpState : public CustomMsgState
{
public:
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override
    {
        static_cast<qorva&>(*manager).FinishUp();
    }
};

void DoNothing(int) {}

std::terminate_handler g_previousTerminate = nullptr;

// An exception that escaped everything (one that is not the run's own Exception) ends the
// process by abort: no atexit handler runs, so the ssh children are ended here.
[[noreturn]] void TerminateAfterEndingChildren()
{
    ChildProcessGroups::KillAll();
    RestoreConsoleSettings();
    if (g_previousTerminate != nullptr)
        g_previousTerminate();
    std::abort();
}

unsigned TargetCloseWait()
{
    String const value = StaticState::GetTestFlagValue(String(CloseWaitFlag));
    if (value.empty())
        return TargetCloseWaitMs;
    char* end = nullptr;
    long const seconds = std::strtol(value.GetPtr(), &end, 10);
    if (end == value.GetPtr() || *end != '\0' || seconds < 0 || seconds > 3600) {
        XTrace::Error("Test flag {0,s}={1,s} ignored.", FormatArgs(String(CloseWaitFlag), value));
        return TargetCloseWaitMs;
    }
    return static_cast<unsigned>(seconds) * 1000;
}

// --- Async-signal-safe text for the crash report.

struct SafeText
{
    char bytes[1024];
    size_t length = 0;

    void Add(const char* text, size_t count)
    {
        if (count > sizeof bytes - length)
            count = sizeof bytes - length;
        std::memcpy(bytes + length, text, count);
        length += count;
    }
    void Add(const char* text) { Add(text, std::strlen(text)); }
    void AddNumber(unsigned long long value, int width)
    {
        char digits[NumberText::IntegerRoom];
        int count = NumberText::Decimal(digits, value);
        for (int i = count; i < width; ++i)
            Add("0", 1);
        Add(digits, static_cast<size_t>(count));
    }
    void AddHex(unsigned long long value)
    {
        char digits[NumberText::IntegerRoom];
        Add(digits, static_cast<size_t>(NumberText::Hex(digits, value)));
    }
    void WriteTo(int descriptor) const
    {
        size_t done = 0;
        while (done < length) {
            ssize_t n = ::write(descriptor, bytes + done, length - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
};

// "%Y-%m-%dT%H:%M:%SZ" of the current UTC time, from the clock alone (gmtime may lock).
void AddUtcTime(SafeText& text)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long long seconds = now.tv_sec;
    long long days = seconds / 86400;
    long long inDay = seconds % 86400;
    // Civil date from days since 1970-01-01.
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1;
    long long month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    text.AddNumber(static_cast<unsigned long long>(year), 4);
    text.Add("-");
    text.AddNumber(static_cast<unsigned long long>(month), 2);
    text.Add("-");
    text.AddNumber(static_cast<unsigned long long>(day), 2);
    text.Add("T");
    text.AddNumber(static_cast<unsigned long long>(inDay / 3600), 2);
    text.Add(":");
    text.AddNumber(static_cast<unsigned long long>(inDay % 3600 / 60), 2);
    text.Add(":");
    text.AddNumber(static_cast<unsigned long long>(inDay % 60), 2);
    text.Add("Z");
}

// Message 130 of the current table with the address in place of its placeholder.
void AddCrashMessage(SafeText& text, unsigned long long address)
{
    const char* message = Strings::Table[MsgCrashed].GetPtr();
    const char* placeholder = message != nullptr ? std::strstr(message, "{0,x64}") : nullptr;
    if (placeholder == nullptr) {
        if (message != nullptr)
            text.Add(message);
        return;
    }
    text.Add(message, static_cast<size_t>(placeholder - message));
    text.AddHex(address);
    text.Add(placeholder + std::strlen("{0,x64}"));
}

} // namespace

void SignalHandler(int signal)
{
    if (signal != SIGINT && signal != SIGHUP && signal != SIGTERM)
        return;
    int saved = errno;
    int pipe = g_signalPipe.load();
    if (pipe >= 0) {
        unsigned char byte = static_cast<unsigned char>(signal);
        ssize_t ignored = ::write(pipe, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

void OnSegfaultSignal(int, siginfo_t* info, void*)
{
    unsigned long long address = reinterpret_cast<unsigned long long>(info != nullptr ? info->si_addr : nullptr);

    SafeText line;
    AddUtcTime(line);
    line.Add(" [ERROR] Segfault at address 0x");
    line.AddHex(address);
    line.Add("\r\n");
    if (g_crashTracePath[0] != '\0') {
        int trace = ::open(g_crashTracePath, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (trace >= 0) {
            line.WriteTo(trace);
            ::close(trace);
        }
    }

    SafeText console;
    AddCrashMessage(console, address);
    console.Add("\n");
    console.WriteTo(1);

    ChildProcessGroups::KillAll();
    RestoreConsoleSettings();
    ::_exit(1);
}

void InstallBrokenPipeHandler()
{
    ::signal(SIGPIPE, DoNothing);
}

void SaveConsoleSettings(int descriptor)
{
    if (::tcgetattr(descriptor, &g_consoleSettings) == 0)
        g_consoleDescriptor = descriptor;
}

void RestoreConsoleSettings()
{
    if (g_consoleDescriptor >= 0)
        ::tcsetattr(g_consoleDescriptor, TCSANOW, &g_consoleSettings);
}

void InstallSignalHandlers()
{
    // The crash handler writes straight to the file the trace writes now.
    XTrace::Flush(trace_base::StopWaitMs);
    std::vector<string> files = StaticState::Logger()->GetLogFiles();
    g_crashTracePath[0] = '\0';
    if (!files.empty()) {
        std::string path = files.back().std_str();
        if (path.size() < sizeof g_crashTracePath)
            std::memcpy(g_crashTracePath, path.c_str(), path.size() + 1);
    }

    if (g_relay == nullptr) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            g_relay = new SignalRelay(ends[0]);
            g_relay->Start();
            g_signalPipe.store(ends[1]);
        } else {
            XTrace::Error("The signal relay could not be made: Ctrl-C and hang-ups are ignored.");
        }
    }

    Thread::SetFailureHandler(OnWorkerFailure);
    if (g_previousTerminate == nullptr)
        g_previousTerminate = std::set_terminate(TerminateAfterEndingChildren);

    ::signal(SIGINT, SignalHandler);
    ::signal(SIGHUP, SignalHandler);
    ::signal(SIGPIPE, SignalHandler);
    // Without a relay nothing would act on it: SIGTERM then keeps ending the process at once.
    if (g_relay != nullptr)
        ::signal(SIGTERM, SignalHandler);
    ::signal(SIGTTOU, SIG_IGN);

    stack_t alternate{};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof g_alternateStack;
    ::sigaltstack(&alternate, nullptr);
    struct sigaction crash{};
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
    crash.sa_sigaction = OnSegfaultSignal;
    ::sigaction(SIGSEGV, &crash, nullptr);
}

void StopSignalRelay()
{
    if (g_relay == nullptr)
        return;
    int pipe = g_signalPipe.exchange(-1);
    unsigned char stop = StopRelay;
    ssize_t ignored = ::write(pipe, &stop, 1);
    (void)ignored;
    delete g_relay;
    g_relay = nullptr;
    ::close(pipe);
}

void ExitWithoutTeardown()
{
    // A close that ran out of time left its ssh child: no login stays open behind the run.
    ChildProcessGroups::KillAll();
    RestoreConsoleSettings();
    // No destructor runs after this: the hidden files of the run (downloads, extracted
    // configurations, host descriptions, trace copies) go now, and a worker still at work makes
    // no new one. What was kept has other names.
    RunTempFiles::DeleteAllAtExit();
    XTrace::Flush(trace_base::StopWaitMs);
    ::_exit(1);
}

void qorva::OnSignalInt()
{
    if (_state.load() == AppPolling && !_finishRequested.exchange(true)) {
        XTrace::Info("OnSignalInt() while polling.");
        _userClosed.store(true);
        PostTargetCallback(
            NeverNullTransfer<TargetManagerMsg>(new CustomMsg(NeverNullTransfer<CustomMsgState>(new FinishUpState()))));
        return;
    }
    // Once the session's end has begun, exiting would lose the file being written: an anxious
    // user's further presses only hear why nothing happens.
    if (_finishRequested.load() || _state.load() == AppFinished) {
        int64_t const now = SteadyMs();
        if (_finishingNoticeMs == 0 || now - _finishingNoticeMs >= FinishingNoticeMs) {
            _finishingNoticeMs = now;
            XTrace::Info("OnSignalInt() while the data file is written; ignored.");
            PrintReportText("The data file is being written, please wait.\n");
        }
        return;
    }
    XTrace::Info("OnSignalInt() - not polling.  Exiting.");
    AbandonPackage();
    CloseTargetsBeforeExit();
    ExitWithoutTeardown();
}

bool OnWorkerFailure()
{
    qorva* app = _qorva;
    return app != nullptr && app->FinishAfterMachineryFailure();
}

void EndAfterMachineryFailure(qorva& app)
{
    StopSignalRelay();
    app.CloseTargetsBeforeExit();
    ExitWithoutTeardown();
}

bool qorva::FinishAfterMachineryFailure()
{
    if (_state.load() == AppIdle || _plogWriter.IsNull() || _plogWriter->IsWriterThread())
        return false;
    if (_machineryFailed.exchange(true))
        return true;
    XTrace::Error("A worker of the collector failed: the session ends now and its performance log is written "
                  "from what was collected.");
    // Its session can be neither ended nor waited for: the log is posted by hand.
    if (!_webServiceConnection.IsNull() && _webServiceConnection->IsCurrentThread()) {
        _webServiceWorkerFailed.store(true);
        _webServiceLost.store(true);
    }
    std::thread([] {
        std::this_thread::sleep_for(FailureFinishLimit);
        XTrace::Error("The session's end did not finish in time after a worker failed.");
        XTrace::Flush(trace_base::StopWaitMs);
        ChildProcessGroups::KillAll();
        RestoreConsoleSettings();
        ::_exit(1);
    }).detach();
    if (!_finishRequested.exchange(true))
        PostTargetCallback(
            NeverNullTransfer<TargetManagerMsg>(new CustomMsg(NeverNullTransfer<CustomMsgState>(new FinishUpState()))));
    return true;
}

void qorva::CloseTargetsBeforeExit()
{
    StopPolling();
    if (!CloseAllTargets(TargetCloseWait()))
        XTrace::Error("A target was still closing when the collector ended.");
}

void qorva::OnSignalHup()
{
    XTrace::Info("OnSignalHup()");
}

} // namespace Qorva
