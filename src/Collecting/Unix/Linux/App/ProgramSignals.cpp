#include "Collecting/Unix/Linux/App/ProgramSignals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/CrashHandler.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/IO/RunTempFiles.h"
#include "Core/OS/Linux/ChildProcessGroups.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Threading/SignalStack.h"
#include "Core/Threading/Thread.h"
#include "FileFormats/Zelvan/PLogWriter.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"
#include "WebServices/OstivWebServiceConnection.h"

namespace Qorva {

qorva* _qorva = nullptr;

namespace {

// The "being written" notice is shown at most this often.
constexpr int64_t FinishingNoticeMs = 1000;
// The longest wait for the targets' closes on an exit that is not the manager's end; each close
// bounds its own waits well within it. The test flag "CloseWaitSeconds=N" shortens it, so that a
// test of a close that never ends reaches the exit soon.
constexpr unsigned TargetCloseWaitMs = 30000;
constexpr const char* CloseWaitFlag = "CloseWaitSeconds";
// The test flag that has a hang-up overflow the stack of the thread that handles it (the relay's),
// for the tests of a crash on a worker thread; a hang-up is otherwise only logged.
constexpr const char* OverflowFlag = "OverflowStackOnHangUp";
// The test flag that has a thread of its own log a line every 10 ms until the process ends, for
// the tests of a crash while other threads log; such a run must end by a crash.
constexpr const char* LogContinuouslyFlag = "LogContinuously";
// After a worker of the program failed, the process ends within this time whatever the
// session's finish does: the failed part may be one the finish waits for.
constexpr std::chrono::minutes FailureFinishLimit{10};

// Written to the relay's pipe to end it.
constexpr unsigned char StopRelay = 0;

// The write end of the relay's pipe, or -1 while no relay runs.
std::atomic<int> g_signalPipe{-1};

termios g_consoleSettings;
int g_consoleDescriptor = -1;

// Held by the relay while it hands a signal to the application object, and by whoever begins the
// hosts' close: once the close began, no signal reaches the object, which may be going.
std::mutex g_dispatchLock;
// The hosts are being closed for the run's end: Ctrl-C, SIGTERM and SIGQUIT only hear why nothing
// happens.
std::atomic<bool> g_hostsClosing{false};
// Ctrl-C outside a session is ending the run on a thread of its own, which ends the process.
std::atomic<bool> g_exitUnderWay{false};
// When the close's last notice was shown.
std::atomic<int64_t> g_closeNoticeMs{0};

constexpr int MsgHostsClosing = 250;

// A "please wait" notice, at most once a second however fast the presses come; the relay and the
// main thread may both show it.
bool TakeNoticeTurn(int64_t now, std::atomic<int64_t>& shownMs)
{
    int64_t shown = shownMs.load();
    do {
        if (shown != 0 && now - shown < FinishingNoticeMs)
            return false;
    } while (!shownMs.compare_exchange_weak(shown, now));
    return true;
}

// The log's build, or the close of the hosts, waits for the hosts' ssh children no longer than
// qorva::StopSignalCloseWaitSeconds from now (an earlier bound stays): no wait outlasts a stop
// signal or a further Ctrl-C by more.
void BoundChildCloseWait()
{
    ShellRedirector::EndChildCloseWaitBy(std::chrono::steady_clock::now() +
                                         std::chrono::seconds(qorva::StopSignalCloseWaitSeconds));
}

// The terminal showed "^C" (or "^\") where the cursor was: what follows starts on a line of its
// own.
void EndEchoedInterruptLine()
{
    termios now{};
    if (g_consoleDescriptor >= 0 && ::tcgetattr(g_consoleDescriptor, &now) == 0 && (now.c_lflag & ECHO) != 0 &&
        (now.c_lflag & ECHOCTL) != 0)
        PrintText("\n");
}

// One signal from the pipe, under the dispatch lock.
void Dispatch(unsigned char signal)
{
    // `kill`, a service manager's stop, a shutdown, Ctrl-\: what was collected is kept as after
    // Ctrl-C.
    if (signal == SIGTERM)
        XTrace::Info("SIGTERM received: handled as Ctrl-C.");
    else if (signal == SIGQUIT)
        XTrace::Info("SIGQUIT received: handled as Ctrl-C.");
    bool const interrupt = signal == SIGINT || signal == SIGTERM || signal == SIGQUIT;
    if (signal == SIGINT || signal == SIGQUIT)
        EndEchoedInterruptLine();
    if (g_hostsClosing.load()) {
        if (interrupt) {
            // The close goes on, but it waits for the hosts' ssh children no longer than a stop
            // signal's bound after this press.
            BoundChildCloseWait();
            if (TakeNoticeTurn(SteadyClockMs(), g_closeNoticeMs)) {
                XTrace::Info("Ctrl-C while the hosts are being closed; ignored.");
                PrintReport(MsgHostsClosing);
            }
        }
        return;
    }
    qorva* app = _qorva;
    if (app == nullptr)
        return;
    if (signal == SIGINT)
        app->OnSignalInt();
    else if (interrupt)
        app->OnStopSignal();
    else if (signal == SIGHUP)
        app->OnSignalHup();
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
            std::lock_guard<std::mutex> hold(g_dispatchLock);
            Dispatch(signal);
        }
    }

private:
    int _readEnd;
};

SignalRelay* g_relay = nullptr;

// The run's end after Ctrl-C outside a session, away from the relay: the relay stays free to
// answer the presses that come while the hosts close.
class ExitAfterInterrupt : public Thread
{
public:
    explicit ExitAfterInterrupt(qorva& app) : _app(app) {}

    static void Run(qorva& app)
    {
        app.AbandonPackage();
        app.CloseTargetsBeforeExit();
        ExitWithoutTeardown();
    }

protected:
    void DoWork() override { Run(_app); }

private:
    qorva& _app;
};

// Runs FinishUp on the main thread's loop, where the session's other steps run.
class FinishUpState : public CustomMsgState
{
public:
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override
    {
        static_cast<qorva&>(*manager).FinishUp();
    }
};

// Ctrl-C's end of the session on the main thread's loop: the polls under way are taken first.
class EndSessionState : public CustomMsgState
{
public:
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override
    {
        static_cast<qorva&>(*manager).EndSessionAfterPolls(qorva::EndInterrupted);
    }
};

// A press or a stop signal while the session's end waits for the hosts, on the main thread's loop
// where the end's steps run.
class ShortenSessionEndState : public CustomMsgState
{
public:
    explicit ShortenSessionEndState(bool stopSignal) : _stopSignal(stopSignal) {}
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override
    {
        static_cast<qorva&>(*manager).ShortenSessionEnd(_stopSignal);
    }

private:
    bool _stopSignal;
};

void DoNothing(int) {}

std::terminate_handler g_previousTerminate = nullptr;

// An exception that escaped everything (one that is not the run's own Exception) ends the
// process by abort: no atexit handler runs, so the ssh children and the hidden files are ended
// here, before the previous handler's report, which may wait on a stopped terminal.
[[noreturn]] void TerminateAfterEndingChildren()
{
    EndChildrenAndTempFiles();
    RestoreConsoleSettings();
    if (g_previousTerminate != nullptr)
        g_previousTerminate();
    std::abort();
}

unsigned TargetCloseWait()
{
    return TestFlagWaitMs(CloseWaitFlag, TargetCloseWaitMs);
}

// Each frame's array is used after the call, so no compiler turns the recursion into a loop; the
// depth never comes back to 0 before the stack is gone.
[[gnu::noinline]] int OverflowTheStack(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth < 0)
        return 0;
    return OverflowTheStack(depth + 1) + frame[0];
}

void StartLoggingContinuously()
{
    std::thread([] {
        SignalStack signalStack;
        for (unsigned long long line = 1;; ++line) {
            XTrace::Info("Logging continuously: line {0,u64}.", FormatArgs(line));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }).detach();
}

} // namespace

unsigned TestFlagWaitMs(char const* flag, unsigned standardMs)
{
    String const value = StaticState::GetTestFlagValue(String(flag));
    if (value.empty())
        return standardMs;
    char* end = nullptr;
    long const seconds = std::strtol(value.GetPtr(), &end, 10);
    if (end == value.GetPtr() || *end != '\0' || seconds < 0 || seconds > 3600) {
        XTrace::Error("Test flag {0,s}={1,s} ignored.", FormatArgs(String(flag), value));
        return standardMs;
    }
    return static_cast<unsigned>(seconds) * 1000;
}

int64_t SteadyClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SignalHandler(int signal)
{
    if (signal != SIGINT && signal != SIGHUP && signal != SIGTERM && signal != SIGQUIT)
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
    if (g_relay == nullptr) {
        g_hostsClosing.store(false);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            g_relay = new SignalRelay(ends[0]);
            g_relay->Start();
            g_signalPipe.store(ends[1]);
        } else {
            XTrace::Error("The signal relay could not be made: {0,s}. Ctrl-C and hang-ups are ignored.",
                          FormatArgs(String(DescribeFileError(errno))));
        }
    }

    Thread::SetFailureHandler(OnWorkerFailure);
    if (g_previousTerminate == nullptr)
        g_previousTerminate = std::set_terminate(TerminateAfterEndingChildren);

    ::signal(SIGINT, SignalHandler);
    ::signal(SIGHUP, SignalHandler);
    ::signal(SIGPIPE, SignalHandler);
    // Without a relay nothing would act on them: SIGTERM and SIGQUIT then keep ending the
    // process at once.
    if (g_relay != nullptr) {
        ::signal(SIGTERM, SignalHandler);
        ::signal(SIGQUIT, SignalHandler);
    }
    ::signal(SIGTTOU, SIG_IGN);
    InstallCrashHandler();
    if (StaticState::IsTestFlagSet(String(LogContinuouslyFlag)))
        StartLoggingContinuously();
}

void BeginHostClose()
{
    std::unique_lock<std::mutex> hold(g_dispatchLock);
    g_hostsClosing.store(true);
    if (!g_exitUnderWay.load())
        return;
    hold.unlock();
    // The exit after Ctrl-C is closing the hosts and ends the process: a second close, and the
    // object's teardown under it, must not begin.
    for (;;)
        ::pause();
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
    // A close that ran out of time left its ssh child: no login stays open behind the run, nor
    // one a worker still at work starts until the process is gone.
    ChildProcessGroups::KillAllForGood();
    RestoreConsoleSettings();
    // No destructor runs after this: the hidden files of the run (downloads, extracted
    // configurations, host descriptions, trace copies) go now, and a worker still at work makes
    // no new one. What was kept has other names.
    RunTempFiles::DeleteAllAtExit();
    XTrace::Flush(trace_base::StopWaitMs);
    // Once more: a reconnection may have listed a new ssh while the trace was written out.
    ChildProcessGroups::KillAll();
    ::_exit(1);
}

void qorva::ShowFinishingNotice(char const* traceLine)
{
    if (!TakeNoticeTurn(_steadyClockMs(), _finishingNoticeMs))
        return;
    XTrace::Info(traceLine);
    // The log's build waits for the hosts' ssh children first: what the program does then is
    // closing the connections.
    if (ShellRedirector::OutstandingProcs() > 0)
        PrintReport(MsgHostsClosing);
    else
        PrintReportText("The data file is being written, please wait.\n");
}

void qorva::OnSignalInt()
{
    if (_state.load() == AppPolling && !_finishRequested.exchange(true)) {
        XTrace::Info("OnSignalInt() while polling.");
        _userClosed.store(true);
        PostTargetCallback(
            NeverNullTransfer<TargetManagerMsg>(new CustomMsg(NeverNullTransfer<CustomMsgState>(new EndSessionState()))));
        return;
    }
    // A press after the one that began the end bounds the log build's wait for the hosts' ssh
    // children as a stop signal does.
    if (_finishRequested.load() || _state.load() == AppFinished)
        BoundChildCloseWait();
    // The end that waits for the hosts is the user's to cut short: the first press takes only
    // the polls under way, and those for a bounded time, the second nothing more.
    if (_state.load() == AppPolling && _endWaitPresses.fetch_add(1) < 2) {
        XTrace::Info("OnSignalInt() while the session's end waits for the hosts.");
        PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(
            new CustomMsg(NeverNullTransfer<CustomMsgState>(new ShortenSessionEndState(false)))));
        return;
    }
    // Once the log is being written, exiting would lose it: an anxious user's further presses
    // only hear why nothing happens.
    if (_finishRequested.load() || _state.load() == AppFinished) {
        ShowFinishingNotice("OnSignalInt() while the data file is written; ignored.");
        return;
    }
    XTrace::Info("OnSignalInt() - not polling.  Exiting.");
    // The relay holds the dispatch lock here: the main thread's own end waits for the exit.
    g_hostsClosing.store(true);
    g_exitUnderWay.store(true);
    auto* exit = new ExitAfterInterrupt(*this);
    try {
        exit->Start();
    } catch (Exception const&) {
        delete exit;
        ExitAfterInterrupt::Run(*this);
    }
}

void qorva::OnStopSignal()
{
    int32_t const state = _state.load();
    // The first stop of a session bounds the end's waits for the hosts; a later one cannot put
    // them off. The log's build waits for the hosts' ssh children no longer than the bound after
    // it either, whether the end still waits for the hosts or the log is being written.
    int64_t none = 0;
    if ((state == AppPolling || state == AppFinished) && _stopSignalMs.compare_exchange_strong(none, _steadyClockMs()))
        BoundChildCloseWait();
    if (state == AppPolling) {
        if (!_finishRequested.exchange(true)) {
            XTrace::Info("OnSignalInt() while polling.");
            _userClosed.store(true);
            PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(
                new CustomMsg(NeverNullTransfer<CustomMsgState>(new EndSessionState()))));
            return;
        }
        XTrace::Info("A stop signal while the session's end waits for the hosts.");
        PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(
            new CustomMsg(NeverNullTransfer<CustomMsgState>(new ShortenSessionEndState(true)))));
        return;
    }
    OnSignalInt();
}

bool OnWorkerFailure()
{
    qorva* app = _qorva;
    return app != nullptr && app->FinishAfterMachineryFailure();
}

void EndAfterMachineryFailure(qorva& app)
{
    BeginHostClose();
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
        SignalStack signalStack;
        std::this_thread::sleep_for(FailureFinishLimit);
        // The logins and hidden files first: the trace or the terminal below may block.
        EndChildrenAndTempFiles();
        XTrace::Error("The session's end did not finish in time after a worker failed.");
        XTrace::Flush(trace_base::StopWaitMs);
        RestoreConsoleSettings();
        // Once more: a reconnection may have listed a new ssh while the writes above waited.
        ChildProcessGroups::KillAll();
        ::_exit(1);
    }).detach();
    // An end that waits for polls would wait on what may have failed: it finishes now.
    if (!_finishRequested.exchange(true) || _endAwaitsPolls.load())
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
    if (StaticState::IsTestFlagSet(String(OverflowFlag)))
        OverflowTheStack(0);
}

} // namespace Qorva
