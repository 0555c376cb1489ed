// The message boundary: where the work of a queued message or job is run, a failure is logged
// with the message's id and creating call chain and reported to the message.
#pragma once

#include "Core/Async/TaskExecutionContext.h"
#include "Core/Framework/Exception.h"

namespace Qorva {

namespace MessageBoundary {

// The log lines of the boundaries, each with the id, the failure's details and the chain that
// created the context.
inline constexpr const char* ManagerMessageFailed =
    "Failed to Execute Custom TargetManager Message [id:{0,x64}]: {1,s} started @ {2,s}";
inline constexpr const char* TargetMessageFailed =
    "Failed to Execute Custom Target Message [id:{0,x64}]: {1,s} started @ {2,s}";
inline constexpr const char* CustomMessageFailed =
    "Failed to Execute Custom Message [id:{0,x64}]: {1,s} started @ {2,s}";

// Logs the failure at Error with `format` and hands it to the context; true when the
// context's error callback handled it.
bool ReportFailure(task_execution_context const& context, const char* format, Exception const& error);

// Runs `work` between notify_started and notify_completion. An Exception is reported with
// `format` and thrown on unless the context's error callback handled it; any other throw
// passes unlogged.
template <class Work> void Run(task_execution_context const& context, const char* format, Work&& work)
{
    try {
        context.notify_started();
        work();
        context.notify_completion();
    } catch (Exception const& error) {
        if (!ReportFailure(context, format, error))
            throw;
    }
}

} // namespace MessageBoundary

} // namespace Qorva
