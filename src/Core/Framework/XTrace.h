// XTrace: the static logging facade; writes to the shared state's logger, and nowhere while no state exists.
#pragma once

#include "Core/Framework/ITrace.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/format_argument.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

class Exception;

// Wrap arguments explicitly: format_arguments(...) for the new formatter ("{0}", "{name,5L}"),
// FormatArgs(...) for the legacy one ("{0,s}", "{1,u64}"). The legacy form formats even when
// nothing will be logged.
class XTrace
{
public:
    static void Log(LogLevel level, string_span const& text);
    static void Log(LogLevel level, string_span const& format, format_arguments const& args);
    static void Log(LogLevel level, Exception const& error);
    static void Log(LogLevel level, string_span const& format, FormatArgs const& args);

    static void Debug(string_span const& text) { Log(LogLevelDebug, text); }
    static void Debug(string_span const& format, format_arguments const& args) { Log(LogLevelDebug, format, args); }
    static void Debug(Exception const& error) { Log(LogLevelDebug, error); }
    static void Debug(string_span const& format, FormatArgs const& args) { Log(LogLevelDebug, format, args); }

    static void Info(string_span const& text) { Log(LogLevelInfo, text); }
    static void Info(string_span const& format, format_arguments const& args) { Log(LogLevelInfo, format, args); }
    static void Info(Exception const& error) { Log(LogLevelInfo, error); }
    static void Info(string_span const& format, FormatArgs const& args) { Log(LogLevelInfo, format, args); }

    static void Warn(string_span const& text) { Log(LogLevelWarn, text); }
    static void Warn(string_span const& format, format_arguments const& args) { Log(LogLevelWarn, format, args); }
    static void Warn(Exception const& error) { Log(LogLevelWarn, error); }
    static void Warn(string_span const& format, FormatArgs const& args) { Log(LogLevelWarn, format, args); }

    static void Error(string_span const& text) { Log(LogLevelError, text); }
    static void Error(string_span const& format, format_arguments const& args) { Log(LogLevelError, format, args); }
    static void Error(Exception const& error) { Log(LogLevelError, error); }
    static void Error(string_span const& format, FormatArgs const& args) { Log(LogLevelError, format, args); }

    // Waits up to `ms` until the lines logged so far have been written by the state's logger
    // and its chained loggers; true when nothing was left waiting (also without a state).
    static bool Flush(unsigned ms);
};

} // namespace Qorva
