#include "Core/Framework/TraceBase.h"

#include <cctype>
#include <ctime>
#include <string>
#include <thread>

#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/TraceLine.h"
#include "Core/Strings/String.h"
#include "Core/Strings/format_argument.h"

namespace Qorva {

namespace {

// 20 characters of time, a blank and 8 of label: continuation lines start under the text.
constexpr char ContinuationIndent[] = "\n                             ";
static_assert(sizeof ContinuationIndent - 2 == TraceContinuationIndent);

} // namespace

trace_base::trace_base(LogLevel minimum, bool enabled)
    : _running(false), _minLevel(minimum), _chainedTo(nullptr), _enabled(enabled), _stopping(false), _abandon(false),
      _workerLaunched(false), _ended(false), _stopCalled(false), _queuedCount(0), _handledCount(0)
{
}

trace_base::~trace_base()
{
    // Normally a no-op: the subclass has stopped the worker in its own destructor already.
    Stop();
}

string_span trace_base::GetLogLevelString(int level)
{
    switch (level) {
    case LogLevelNone:
        return "";
    case LogLevelDebug:
        return "[DEBUG] ";
    case LogLevelInfo:
        return "[INFO ] ";
    case LogLevelWarn:
        return "[WARN ] ";
    case LogLevelError:
        return "[ERROR] ";
    default:
        return "[?????]";
    }
}

namespace {

// The stamp changes once a second; each thread keeps the text of the last one it made.
struct StampCache
{
    std::time_t second = -1;
    char text[32] = {};
};

thread_local StampCache _stamp;

void BuildLineInto(std::string& line, LogLevel level, string_span const& text)
{
    std::time_t now = std::time(nullptr);
    if (now != _stamp.second) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        if (std::strftime(_stamp.text, sizeof _stamp.text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
            _stamp.text[0] = '\0';
        _stamp.second = now;
    }
    line.clear();
    line += _stamp.text;
    line += ' ';
    string_span label = trace_base::GetLogLevelString(level);
    line.append(label.data(), label.size());
    string_span rest = text;
    for (;;) {
        auto parts = rest.split_on_first("\n");
        line.append(parts.first.data(), parts.first.size());
        if (parts.second.is_null())
            break;
        line += ContinuationIndent;
        rest = parts.second;
    }
}

// Reused by every line a thread logs, so a line costs no allocation here. A line logged while
// the buffer is in use on the same thread (an exception raised while queuing logs itself)
// gets a buffer of its own.
// Lines logged while the thread's objects are being destroyed at its end (a shared state
// released by the thread's context says goodbye) find the buffer gone and use their own too.
thread_local bool _lineBufferBusy = false;
thread_local bool _lineBufferGone = false;

struct ThreadLineBuffer
{
    std::string text;
    ~ThreadLineBuffer() { _lineBufferGone = true; }
};

thread_local ThreadLineBuffer _lineBuffer;

class LineBuffer
{
public:
    LineBuffer() : _borrowed(!_lineBufferBusy && !_lineBufferGone)
    {
        if (_borrowed) {
            _lineBufferBusy = true;
            if (_lineBuffer.text.capacity() < 1024)
                _lineBuffer.text.reserve(1024);
        } else {
            _own.reserve(1024);
        }
    }
    ~LineBuffer()
    {
        if (_borrowed)
            _lineBufferBusy = false;
    }
    LineBuffer(LineBuffer const&) = delete;
    LineBuffer& operator=(LineBuffer const&) = delete;

    std::string& Text() { return _borrowed ? _lineBuffer.text : _own; }

private:
    bool _borrowed;
    std::string _own;
};

} // namespace

string trace_base::BuildLine(LogLevel level, string_span const& text)
{
    std::string line;
    BuildLineInto(line, level, text);
    return string(string_span(line));
}

void trace_base::Log(LogLevel level, string_span const& text)
{
    try {
        if (_enabled.load() && (level == LogLevelNone || level >= _minLevel.load())) {
            LineBuffer buffer;
            std::string& line = buffer.Text();
            BuildLineInto(line, level, text);
            StackLock guard(_lock);
            AddTextToStream(string_span(line));
        }
    } catch (...) {
    }

    std::vector<Shared<ITrace>> chained;
    try {
        StackLock guard(_lock);
        chained = _chained;
    } catch (...) {
        return;
    }
    for (Shared<ITrace> const& other : chained) {
        ITrace* logger = other.ptr();
        if (logger == nullptr)
            continue;
        try {
            logger->Log(level, text);
        } catch (...) {
        }
    }
}

void trace_base::Log(LogLevel level, string_span const& format, format_arguments const& args)
{
    string text;
    try {
        text = format.format(args);
    } catch (...) {
        return;
    }
    Log(level, text);
}

void trace_base::Log(LogLevel level, Exception const& error)
{
    string text;
    try {
        text = error.Details(true, true, stack_entry::root());
    } catch (...) {
        return;
    }
    Log(level, text);
}

void trace_base::Log(string_span const& text) { Log(LogLevelInfo, text); }
void trace_base::Log(string_span const& format, format_arguments const& args) { Log(LogLevelInfo, format, args); }
void trace_base::Log(Exception const& error) { Log(LogLevelInfo, error); }
void trace_base::Debug(string_span const& text) { Log(LogLevelDebug, text); }
void trace_base::Debug(string_span const& format, format_arguments const& args) { Log(LogLevelDebug, format, args); }
void trace_base::Debug(Exception const& error) { Log(LogLevelDebug, error); }
void trace_base::Info(string_span const& text) { Log(LogLevelInfo, text); }
void trace_base::Info(string_span const& format, format_arguments const& args) { Log(LogLevelInfo, format, args); }
void trace_base::Info(Exception const& error) { Log(LogLevelInfo, error); }
void trace_base::Warn(string_span const& text) { Log(LogLevelWarn, text); }
void trace_base::Warn(string_span const& format, format_arguments const& args) { Log(LogLevelWarn, format, args); }
void trace_base::Warn(Exception const& error) { Log(LogLevelWarn, error); }
void trace_base::Error(string_span const& text) { Log(LogLevelError, text); }
void trace_base::Error(string_span const& format, format_arguments const& args) { Log(LogLevelError, format, args); }
void trace_base::Error(Exception const& error) { Log(LogLevelError, error); }

void trace_base::AddTextToStream(string_span const& line)
{
    // A worker that has ended for good writes nothing more: queuing would only grow memory.
    if (_ended)
        return;
    if (!_workerLaunched) {
        if (_stopping.load(std::memory_order_acquire))
            return;
        // Marked first: a failed start throws, and the exception logs itself back into here.
        _workerLaunched = true;
        _running.store(true, std::memory_order_release);
        try {
            Start();
        } catch (...) {
            _ended = true;
            _running.store(false, std::memory_order_release);
            _stopping.store(true, std::memory_order_release);
            _queue.clear();
            throw;
        }
        // Not waited for under the lock: the new thread's start-up looks up the shared state,
        // whose own lock a logging caller may hold.
    }
    // The worker waits only after finding the queue empty, so only the line that ends an empty
    // queue needs to wake it.
    bool wake = _queue.empty();
    _queue.emplace_back(line);
    ++_queuedCount;
    if (wake)
        _lineQueued.Set();
}

void trace_base::DoWork()
{
    // The worker's context must not keep the shared state alive: the state holds this logger,
    // and the logger would then never be stopped. The facade still finds the state.
    Context::SetStaticState(Shared<StaticState>());
    _workerId.store(std::this_thread::get_id(), std::memory_order_release);

    int failures = 0;
    std::deque<string> batch;
    while (!_abandon.load(std::memory_order_acquire)) {
        {
            StackLock guard(_lock);
            batch.swap(_queue);
        }
        if (batch.empty()) {
            // Stopping ends the worker only once everything queued has been written.
            if (_stopping.load(std::memory_order_acquire) || failures >= MaxConsecutiveFailures)
                break;
            _lineQueued.Wait();
            continue;
        }
        uint64_t handled = 0;
        for (string const& line : batch) {
            if (_abandon.load(std::memory_order_acquire))
                break;
            try {
                WriteLogEntry(line);
                failures = 0;
            } catch (...) {
                ++failures;
            }
            ++handled;
        }
        batch.clear();
        MarkHandled(handled);
    }

    uint64_t queued;
    {
        StackLock guard(_lock);
        _stopping.store(true, std::memory_order_release);
        _ended = true;
        _queue.clear();
        queued = _queuedCount;
    }
    {
        std::lock_guard<std::mutex> guard(_progressMutex);
        _handledCount = queued;
    }
    _progress.notify_all();
    _running.store(false, std::memory_order_release);
    _workerStopped.Set();
}

void trace_base::EndWorker()
{
    _abandon.store(true, std::memory_order_release);
    _lineQueued.Set();
}

void trace_base::MarkHandled(uint64_t count)
{
    {
        std::lock_guard<std::mutex> guard(_progressMutex);
        _handledCount += count;
    }
    _progress.notify_all();
}

void trace_base::Stop()
{
    bool join;
    bool wait;
    {
        StackLock guard(_lock);
        if (_stopCalled)
            return;
        _stopCalled = true;
        _stopping.store(true, std::memory_order_release);
        join = _workerLaunched;
        wait = _workerLaunched && !_ended;
        if (wait) {
            _queue.emplace_back(string_span("******* Log Stopped ******"));
            ++_queuedCount;
        }
        _lineQueued.Set();
    }
    if (join) {
        if (wait && !OnWorkerThread() && !_workerStopped.WaitMs(StopWaitMs)) {
            // A writer that cannot keep up (or hangs) must not hold up the process: the worker
            // leaves after the line in hand and the rest is dropped.
            _abandon.store(true, std::memory_order_release);
            _lineQueued.Set();
        }
        Join();
    }
    _running.store(false, std::memory_order_release);
    Dispose();
}

bool trace_base::OnWorkerThread() const
{
    return _workerId.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool trace_base::Flush(unsigned ms)
{
    return FlushUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

bool trace_base::FlushUntil(std::chrono::steady_clock::time_point deadline)
{
    uint64_t target;
    bool pending;
    std::vector<Shared<ITrace>> chained;
    {
        StackLock guard(_lock);
        target = _queuedCount;
        pending = _workerLaunched && !_ended;
        chained = _chained;
    }
    bool done = true;
    // The worker cannot wait for itself.
    if (pending && !OnWorkerThread()) {
        std::unique_lock<std::mutex> guard(_progressMutex);
        done = _progress.wait_until(guard, deadline, [&] { return _handledCount >= target; });
    }
    for (Shared<ITrace> const& other : chained)
        if (auto* logger = dynamic_cast<trace_base*>(other.ptr()))
            done = logger->FlushUntil(deadline) && done;
    return done;
}

void trace_base::ChainLogger(Shared<ITrace> const& other)
{
    ITrace* logger = other.ptr();
    if (logger == nullptr || logger == this)
        return;
    StackLock guard(_lock);
    ITrace* previous = logger->ChainedTo();
    if (previous != nullptr)
        previous->UnchainLogger(logger);
    bool placed = false;
    for (Shared<ITrace>& slot : _chained)
        if (!slot.valid()) {
            slot = other;
            placed = true;
            break;
        }
    if (!placed)
        _chained.push_back(other);
    logger->ChainedTo(this);
}

void trace_base::UnchainLogger(ITrace const* other) const
{
    if (other == nullptr || other == this)
        return;
    ITrace* logger = nullptr;
    {
        StackLock guard(_lock);
        for (Shared<ITrace>& slot : _chained)
            if (slot.ptr() == other) {
                logger = slot.ptr();
                // Keep the logger alive until it has been told, outside this slot.
                Shared<ITrace> keep = slot;
                slot.reset();
                if (logger != nullptr)
                    logger->ChainedTo(nullptr);
            }
    }
}

ITrace* trace_base::ChainedTo() const
{
    StackLock guard(_lock);
    return _chainedTo;
}

void trace_base::ChainedTo(ITrace* logger) const
{
    StackLock guard(_lock);
    if (logger == _chainedTo)
        return;
    ITrace* previous = _chainedTo;
    // Cleared first: the old parent's UnchainLogger calls back here with null.
    _chainedTo = nullptr;
    if (previous != nullptr)
        previous->UnchainLogger(this);
    _chainedTo = logger;
}

LogLevel trace_base::MinLogLevel() const
{
    return _minLevel;
}

void trace_base::MinLogLevel(LogLevel level)
{
    if (level < LogLevelDebug || level > LogLevelError)
        throw FailedValidationException("Attempting to ser invalid Log level {0,n}", format_arguments(static_cast<int>(level)));
    StackLock guard(_lock);
    _minLevel = level;
    if (_running)
        Log(LogLevelNone, string_span("MinLogLevel set to {0,s}").format(GetLogLevelString(level)));
}

void trace_base::MinLogLevel(string_span const& text)
{
    string_span trimmed = text.trim(" \"\t\r\n\\[]");
    if (trimmed.empty())
        return;
    switch (std::tolower(static_cast<unsigned char>(trimmed.first()))) {
    case 'd':
        MinLogLevel(LogLevelDebug);
        return;
    case 'i':
        MinLogLevel(LogLevelInfo);
        return;
    case 'w':
        MinLogLevel(LogLevelWarn);
        return;
    case 'e':
        MinLogLevel(LogLevelError);
        return;
    default:
        Warn("Attempting to set invalid log level {0,s}. Minimum log level wil stay at {1,s}.",
             format_arguments(trimmed, GetLogLevelString(_minLevel.load())));
    }
}

bool trace_base::Enabled() const
{
    return _enabled;
}

void trace_base::Enabled(bool enabled)
{
    StackLock guard(_lock);
    if (enabled == _enabled)
        return;
    _enabled = OnEnabledChanging(enabled);
}

bool trace_base::OnEnabledChanging(bool enabled)
{
    return enabled;
}

void trace_base::Dispose() {}

// A line quotes what hosts printed: on the terminal its control bytes are shown, not acted on,
// escaped as in the trace file (the terminal's escapes, with a line end no builder made escaped
// too).
void ConsoleTrace::WriteLogEntry(string_span const& line)
{
    if (line.empty())
        return;
    std::string text;
    AppendEscapedTraceLine(text, line);
    text += '\n';
    String(text).StandardOut();
}

void DebugTrace::WriteLogEntry(string_span const& line)
{
    if (line.empty())
        return;
    std::string text;
    AppendEscapedTraceLine(text, line);
    String(text).StandardError();
}

} // namespace Qorva
