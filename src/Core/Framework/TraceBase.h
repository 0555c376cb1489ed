// trace_base: common base of the loggers (levels, line format, chaining); ConsoleTrace, DebugTrace and VoidTrace.
#pragma once

#include <atomic>
#include <vector>

#include "Core/Framework/ITrace.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/Strings/string_span.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

// Turns each accepted entry into one line: the UTC time "%Y-%m-%dT%H:%M:%SZ", a blank, the
// level label and the text, every "\n" in the text followed by 29 blanks. The line is handed to
// WriteLogEntry on the caller's thread while the logger's lock is held (AddTextToStream is the
// one place a queue and worker thread would take over). Every entry is also passed, as given,
// to the chained loggers, which apply their own minimum level. Logging never throws into the
// caller, except MinLogLevel(LogLevel) with a level outside 1 to 4.
class trace_base : public ITrace
{
public:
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

protected:
    // Writes one finished line (no line end added).
    virtual void WriteLogEntry(string_span const& line) = 0;
    // Returns the value to store; the base stores what it is given.
    virtual bool OnEnabledChanging(bool enabled);
    // Hands one finished line on; called with the lock held.
    virtual void AddTextToStream(string_span const& line);

    Lock _lock;

    // Set once the first line has been handed on (where a worker would have started).
    bool _running;

private:
    std::atomic<LogLevel> _minLevel;
    mutable ITrace* _chainedTo;
    std::atomic<bool> _enabled;
    mutable std::vector<Shared<ITrace>> _chained;
};

// Writes each non-empty line and "\n" to standard output through the locked console writer.
class ConsoleTrace : public trace_base
{
public:
    ConsoleTrace(LogLevel minimum, bool enabled) : trace_base(minimum, enabled) {}
    std::vector<string> GetLogFiles() const override { return {}; }

protected:
    void WriteLogEntry(string_span const& line) override;
};

// Writes each non-empty line to standard error, without a line end.
class DebugTrace : public trace_base
{
public:
    DebugTrace(LogLevel minimum, bool enabled) : trace_base(minimum, enabled) {}
    std::vector<string> GetLogFiles() const override { return {}; }

protected:
    void WriteLogEntry(string_span const& line) override;
};

// Discards everything, chained loggers included: the logger in use while no shared state exists.
class VoidTrace : public trace_base
{
public:
    VoidTrace(LogLevel minimum, bool enabled) : trace_base(minimum, enabled) {}
    std::vector<string> GetLogFiles() const override { return {}; }
    void Log(LogLevel, string_span const&) override {}
    using trace_base::Log;

protected:
    void WriteLogEntry(string_span const&) override {}
};

} // namespace Qorva
