#include "Core/Framework/TraceBase.h"

#include <cctype>
#include <ctime>

#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Strings/String.h"
#include "Core/Strings/format_argument.h"

namespace Qorva {

namespace {

// 20 characters of time, a blank and 8 of label: continuation lines start under the text.
const char* const ContinuationIndent = "\n                             ";

} // namespace

trace_base::trace_base(LogLevel minimum, bool enabled)
    : _running(false), _minLevel(minimum), _chainedTo(nullptr), _enabled(enabled)
{
}

trace_base::~trace_base() = default;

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

string trace_base::BuildLine(LogLevel level, string_span const& text)
{
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

    string line(string_span(""));
    line.reserve(1024);
    line += stamp;
    line += ' ';
    line += GetLogLevelString(level);
    string_span rest = text;
    for (;;) {
        auto parts = rest.split_on_first("\n");
        line += parts.first;
        if (parts.second.is_null())
            break;
        line += ContinuationIndent;
        rest = parts.second;
    }
    return line;
}

void trace_base::Log(LogLevel level, string_span const& text)
{
    try {
        if (_enabled.load() && (level == LogLevelNone || level >= _minLevel.load())) {
            string line = BuildLine(level, text);
            StackLock guard(_lock);
            AddTextToStream(line);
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
    _running = true;
    WriteLogEntry(line);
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

void ConsoleTrace::WriteLogEntry(string_span const& line)
{
    if (line.empty())
        return;
    std::string text(line.data(), line.size());
    text += '\n';
    String(text).StandardOut();
}

void DebugTrace::WriteLogEntry(string_span const& line)
{
    if (line.empty())
        return;
    String(line.std_str()).StandardError();
}

} // namespace Qorva
