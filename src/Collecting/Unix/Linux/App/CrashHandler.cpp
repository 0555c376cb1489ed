#include "Collecting/Unix/Linux/App/CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Collecting/Unix/Linux/App/ProgramSignals.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/RunTempFiles.h"
#include "Core/OS/Linux/ChildProcessGroups.h"
#include "Core/OS/Linux/DescriptorIo.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/NumberText.h"
#include "Core/Threading/SignalStack.h"

namespace Qorva {

namespace {

constexpr int MsgCrashed = 130;
// The longest the console may hold the crash's end: the user may have stopped the terminal
// (Ctrl-S), or standard output is a pipe nobody reads. The test flag "CrashConsoleWaitSeconds=N"
// sets it, so that a test holds the handler on a stopped terminal for as long as it needs.
constexpr unsigned ConsoleWriteMs = 2000;
constexpr const char* ConsoleWaitFlag = "CrashConsoleWaitSeconds";
// A second thread that crashes while the first reports waits this long for the first to end the
// process, then ends it itself.
constexpr int64_t OtherReportMs = 10000;

char g_crashTracePath[PATH_MAX];
int64_t g_consoleWriteMs = ConsoleWriteMs;
// Set by the first crashing thread: only it reports.
std::atomic<bool> g_reporting{false};

void SleepMs(long milliseconds)
{
    timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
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
    // For a regular file, which never waits on a reader.
    void WriteTo(int descriptor) const
    {
        DescriptorIo::WriteFully(descriptor, bytes, length, DescriptorIo::Clock::time_point::max());
    }
    // What the descriptor takes within the time. Non-blocking for the while: a terminal or a
    // pipe shared with the shell gets its flags back before the process ends. A reader that went
    // away gives EPIPE, not a SIGPIPE that would end the process before the report.
    void WriteWithin(int descriptor, int64_t milliseconds) const
    {
        int const flags = ::fcntl(descriptor, F_GETFL);
        if (flags < 0)
            return;
        bool const changed = (flags & O_NONBLOCK) == 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
        DescriptorIo::WriteFully(descriptor, bytes, length,
                                 DescriptorIo::Clock::now() + std::chrono::milliseconds(milliseconds));
        if (changed)
            ::fcntl(descriptor, F_SETFL, flags);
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

// The trace line's name of the crash.
const char* CrashName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "Segfault";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    }
    return "Crash";
}

// The faulting address of a fault the kernel raised; an abort, or a signal sent by a process
// (whose information holds its sender there instead), has none.
unsigned long long FaultAddress(int signal, siginfo_t const* info)
{
    if (info == nullptr || signal == SIGABRT || info->si_code <= 0)
        return 0;
    return reinterpret_cast<unsigned long long>(info->si_addr);
}

// The trace first: the console may hold the report up to its bound, and the logger, still at
// work on its other threads (a worker logs its lost login), writes every line at the file's end
// as it is then, after this one, never over it.
void Report(int signal, unsigned long long address)
{
    SafeText line;
    AddUtcTime(line);
    line.Add(" [ERROR] ");
    line.Add(CrashName(signal));
    line.Add(" at address 0x");
    line.AddHex(address);
    line.Add("\r\n");
    // The file the trace writes now: after a roll-over, not the one it wrote at the start.
    char const* path = FileTrace::LatestFileForSignalHandler();
    if (path[0] == '\0')
        path = g_crashTracePath;
    if (path[0] != '\0') {
        int trace = ::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (trace >= 0) {
            line.WriteTo(trace);
            ::close(trace);
        }
    }

    SafeText console;
    AddCrashMessage(console, address);
    console.Add("\n");
    console.WriteWithin(1, g_consoleWriteMs);
    RestoreConsoleSettings();
}

// The signal's default action, as if no handler had been installed.
[[noreturn]] void EndBySignal(int signal)
{
    struct sigaction standard
    {
    };
    sigemptyset(&standard.sa_mask);
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
    // Once more, as late as can be: a worker's reconnection may have listed a new ssh while the
    // report waited on the console.
    ChildProcessGroups::KillAll();
    // Blocked while its handler runs: pending now, delivered as soon as it is let through.
    ::raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + signal);
}

} // namespace

void EndChildrenAndTempFiles()
{
    ChildProcessGroups::KillAllForGood();
    RunTempFiles::DeleteAllNow();
}

void OnSegfaultSignal(int signal, siginfo_t* info, void*)
{
    EndChildrenAndTempFiles();
    if (g_reporting.exchange(true)) {
        // Another thread crashed first and reports: it ends the process.
        for (int64_t waited = 0; waited < OtherReportMs; waited += 100)
            SleepMs(100);
        EndBySignal(signal);
    }
    Report(signal, FaultAddress(signal, info));
    EndBySignal(signal);
}

void InstallCrashHandler()
{
    g_consoleWriteMs = TestFlagWaitMs(ConsoleWaitFlag, ConsoleWriteMs);
    // The handler writes straight to the file the trace writes now.
    XTrace::Flush(trace_base::StopWaitMs);
    std::vector<string> files = StaticState::Logger()->GetLogFiles();
    g_crashTracePath[0] = '\0';
    if (!files.empty()) {
        std::string path = files.back().std_str();
        if (path.size() < sizeof g_crashTracePath)
            std::memcpy(g_crashTracePath, path.c_str(), path.size() + 1);
    }

    // The threads the program starts make their own (Thread); this one lives as long as the
    // process.
    if (!SignalStack::ThreadHasOne()) {
        static SignalStack* mainStack = new SignalStack();
        (void)mainStack;
    }
    struct sigaction crash
    {
    };
    sigemptyset(&crash.sa_mask);
    // A second crash signal on the reporting thread waits: a fault with its signal blocked ends
    // the process at once, as it should while the report is under way.
    for (int signal : CrashSignals)
        sigaddset(&crash.sa_mask, signal);
    crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
    crash.sa_sigaction = OnSegfaultSignal;
    for (int signal : CrashSignals)
        ::sigaction(signal, &crash, nullptr);
}

} // namespace Qorva
