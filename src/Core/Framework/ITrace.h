// ITrace: the logger interface, and LogLevel.
#pragma once

#include <vector>

#include "Core/Framework/Reference/Shared.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

class Exception;
class format_arguments;

// 0 is always written, without a label; any other value outside 1 to 4 is labelled "[?????]".
enum LogLevel : int
{
    LogLevelNone = 0,
    LogLevelDebug = 1,
    LogLevelInfo = 2,
    LogLevelWarn = 3,
    LogLevelError = 4,
};

class ITrace
{
public:
    virtual void Log(LogLevel level, string_span const& text) = 0;
    virtual void Log(LogLevel level, string_span const& format, format_arguments const& args) = 0;
    virtual void Log(LogLevel level, Exception const& error) = 0;
    // These three log at Info.
    virtual void Log(string_span const& text) = 0;
    virtual void Log(string_span const& format, format_arguments const& args) = 0;
    virtual void Log(Exception const& error) = 0;
    virtual void Debug(string_span const& text) = 0;
    virtual void Debug(string_span const& format, format_arguments const& args) = 0;
    virtual void Debug(Exception const& error) = 0;
    virtual void Info(string_span const& text) = 0;
    virtual void Info(string_span const& format, format_arguments const& args) = 0;
    virtual void Info(Exception const& error) = 0;
    virtual void Warn(string_span const& text) = 0;
    virtual void Warn(string_span const& format, format_arguments const& args) = 0;
    virtual void Warn(Exception const& error) = 0;
    virtual void Error(string_span const& text) = 0;
    virtual void Error(string_span const& format, format_arguments const& args) = 0;
    virtual void Error(Exception const& error) = 0;

    // The names of the files this logger writes, oldest first.
    virtual std::vector<string> GetLogFiles() const = 0;
    virtual void ChainLogger(Shared<ITrace> const& other) = 0;
    virtual void UnchainLogger(ITrace const* other) const = 0;
    // The logger this one is chained to, or null.
    virtual ITrace* ChainedTo() const = 0;
    virtual void ChainedTo(ITrace* logger) const = 0;
    virtual LogLevel MinLogLevel() const = 0;
    // Only 1 to 4; anything else throws FailedValidationException.
    virtual void MinLogLevel(LogLevel level) = 0;
    // "d", "i", "w" or "e" after trimming blanks, quotes, brackets and line ends.
    virtual void MinLogLevel(string_span const& level) = 0;
    virtual bool Enabled() const = 0;
    virtual void Enabled(bool enabled) = 0;
    virtual void Dispose() = 0;
    virtual ~ITrace() = default;
};

} // namespace Qorva
