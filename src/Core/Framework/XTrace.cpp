#include "Core/Framework/XTrace.h"

#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Strings/FixedString.h"

namespace Qorva {

namespace {

// The state's logger, held for the call so that a state going away meanwhile cannot pull the
// logger from under it; empty while no state exists.
Shared<ITrace> CurrentLogger()
{
    if (!StaticState::Initialized())
        return Shared<ITrace>();
    try {
        return StaticState::Instance()->_logger;
    } catch (...) {
        return Shared<ITrace>();
    }
}

} // namespace

void XTrace::Log(LogLevel level, string_span const& text)
{
    Shared<ITrace> logger = CurrentLogger();
    if (ITrace* target = logger.ptr())
        target->Log(level, text);
}

void XTrace::Log(LogLevel level, string_span const& format, format_arguments const& args)
{
    Shared<ITrace> logger = CurrentLogger();
    if (ITrace* target = logger.ptr())
        target->Log(level, format, args);
}

void XTrace::Log(LogLevel level, Exception const& error)
{
    Shared<ITrace> logger = CurrentLogger();
    if (ITrace* target = logger.ptr())
        target->Log(level, error);
}

void XTrace::Log(LogLevel level, string_span const& format, FormatArgs const& args)
{
    FixedString text(format.std_str(), args);
    Shared<ITrace> logger = CurrentLogger();
    if (ITrace* target = logger.ptr())
        target->Log(level, string_span(text));
}

bool XTrace::Flush(unsigned ms)
{
    Shared<ITrace> logger = CurrentLogger();
    if (auto* queued = dynamic_cast<trace_base*>(logger.ptr()))
        return queued->Flush(ms);
    return true;
}

} // namespace Qorva
