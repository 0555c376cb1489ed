// trace_base: common base of the loggers (levels, line format, chaining, line queue and worker); ConsoleTrace, DebugTrace, VoidTrace.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Core/Framework/ITrace.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/Strings/string_span.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Lock.h"
#include "Core/Threading/Thread.h"

namespace Qorva {

// Turns each accepted entry into one line: the UTC time "%Y-%m-%dT%H:%M:%SZ", a blank, the
// level label and the text, every "\n" in the text followed by 29 blanks. The line is queued
// under the logger's lock and written by the logger's own worker thread, which the first line
// starts, so a caller never waits for the disk or the console. Every entry is also passed, as
// given, to the chained loggers, which apply their own minimum level. Logging never throws into
// the caller, except MinLogLevel(LogLevel) with a level outside 1 to 4.
//
// A subclass calls Stop() first thing in its own destructor: the worker calls WriteLogEntry,
// which must not run once the subclass is gone.
class trace_base : public ITrace, public Thread
{
public:
    // How long Stop waits for the queued lines to be written, and how long the top-level
    // handler of a dying thread lets the logger write its last lines.
    static constexpr unsigned StopWaitMs = 2000;
    // Ten consecutive failed writes end the worker for good.
    static constexpr int MaxConsecutiveFailures = 10;

    trace_base(LogLevel minimum, bool enabled);
    ~trace_base() override;

    // "" for 0, "[DEBUG] ", "[INFO ] ", "[WARN ] ", "[ERROR] ", "[?????]" for anything else.
    static string_span GetLogLevelString(int level);
    // The finished line for `text` at `level`, stamped with the current time.
    static string BuildLine(LogLevel level, string_span const& text);

    void Log(LogLevel level, string_span const& text) override;
    void Log(LogLevel level, string_span const& format, format_arguments const& args) override;
    void Log(LogLevel level, Exception const& error) override;
    void Log(string_span const& text) override;
    void Log(string_span const& format, format_arguments const& args) override;
    void Log(Exception const& error) override;
    void Debug(string_span const& text) override;
    void Debug(string_span const& format, format_arguments const& args) override;
    void Debug(Exception const& error) override;
    void Info(string_span const& text) override;
    void Info(string_span const& format, format_arguments const& args) override;
    void Info(Exception const& error) override;
    void Warn(string_span const& text) override;
    void Warn(string_span const& format, format_arguments const& args) override;
    void Warn(Exception const& error) override;
    void Error(string_span const& text) override;
    void Error(string_span const& format, format_arguments const& args) override;
    void Error(Exception const& error) override;

    void ChainLogger(Shared<ITrace> const& other) override;
    void UnchainLogger(ITrace const* other) const override;
    ITrace* ChainedTo() const override;
    void ChainedTo(ITrace* logger) const override;
    LogLevel MinLogLevel() const override;
    void MinLogLevel(LogLevel level) override;
    void MinLogLevel(string_span const& level) override;
    bool Enabled() const override;
    void Enabled(bool enabled) override;
    void Dispose() override;

    // Ends the worker: queues "******* Log Stopped ******", waits up to StopWaitMs for every
    // queued line to be written, joins the worker and calls Dispose(). Lines still queued when
    // the wait runs out are dropped. A logger whose worker never started stops at once. Once
    // stopped, nothing more is queued. Only the first call does anything.
    void Stop();
    // Waits up to `ms` until every line queued before the call, here and in the chained
    // loggers, has been written (or dropped by a worker that ended). True when nothing was
    // left waiting. Returns at once on the worker's own thread.
    bool Flush(unsigned ms);
    // True from the first queued line until the worker ends or is stopped.
    bool IsRunning() const { return _running.load(std::memory_order_acquire); }

protected:
    void DoWork() override;
    // Writes one finished line (no line end added). An exception counts as a failed write.
    virtual void WriteLogEntry(string_span const& line) = 0;
    // Returns the value to store; the base stores what it is given.
    virtual bool OnEnabledChanging(bool enabled);
    // Queues one finished line, starting the worker with the first one; called with the lock held.
    virtual void AddTextToStream(string_span const& line);
    // For a WriteLogEntry that will never write again (its file is gone): the worker ends after
    // the current line and nothing more is queued, so lines no longer pile up in memory.
    void EndWorker();

    Lock _lock;

    // Set from the first queued line until the worker ends or is stopped.
    std::atomic<bool> _running;

private:
    bool FlushUntil(std::chrono::steady_clock::time_point deadline);
    bool OnWorkerThread() const;
    void MarkHandled(uint64_t count);

    std::atomic<LogLevel> _minLevel;
    mutable ITrace* _chainedTo;
    std::atomic<bool> _enabled;
    // Set by Stop, or by the worker when it ends: the worker is never started again.
    std::atomic<bool> _stopping;
    // Set when Stop's wait has run out, or by EndWorker: the worker leaves after the line in hand.
    std::atomic<bool> _abandon;
    // The worker thread has been created (under _lock).
    bool _workerLaunched;
    // The worker has ended for good: lines are no longer queued (under _lock).
    bool _ended;
    bool _stopCalled;
    // The worker's thread, once it runs: it must never wait for itself.
    std::atomic<std::thread::id> _workerId;
    std::deque<string> _queue;
    AutoResetEvent _lineQueued;
    AutoResetEvent _workerStopped;
    mutable std::vector<Shared<ITrace>> _chained;

    // Lines queued so far (under _lock) and lines the worker is done with (under _progressMutex);
    // Flush waits for the second to reach the first.
    uint64_t _queuedCount;
    uint64_t _handledCount;
    std::mutex _progressMutex;
    std::condition_variable _progress;
};

// Writes each non-empty line and "\n" to standard output through the locked console writer,
// escaped for the terminal (TerminalEscapes).
class ConsoleTrace : public trace_base
{
public:
    ConsoleTrace(LogLevel minimum, bool enabled) : trace_base(minimum, enabled) {}
    ~ConsoleTrace() override { Stop(); }
    std::vector<string> GetLogFiles() const override { return {}; }

protected:
    void WriteLogEntry(string_span const& line) override;
};

// Writes each non-empty line to standard error, without a line end, escaped as ConsoleTrace.
class DebugTrace : public trace_base
{
public:
    DebugTrace(LogLevel minimum, bool enabled) : trace_base(minimum, enabled) {}
    ~DebugTrace() override { Stop(); }
    std::vector<string> GetLogFiles() const override { return {}; }

protected:
    void WriteLogEntry(string_span const& line) override;
};

// Discards everything, chained loggers included: the logger in use while no shared state exists.
class VoidTrace : public trace_base
{
public:
    VoidTrace(LogLevel minimum, bool enabled) : trace_base(minimum, enabled) {}
    ~VoidTrace() override { Stop(); }
    std::vector<string> GetLogFiles() const override { return {}; }
    void Log(LogLevel, string_span const&) override {}
    using trace_base::Log;

protected:
    void WriteLogEntry(string_span const&) override {}
};

} // namespace Qorva
