/*
 * Logs an exception caught by Run and hands it to the context, whose answer decides whether Run
 * swallows it or throws it on.
 */
#include "TargetFramework/Messaging/MessageBoundary.h"

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"

namespace Qorva {

bool MessageBoundary::ReportFailure(task_execution_context const& context, const char* format, Exception const& error)
{
    String details(error.Details(true, true, stack_entry::current_context()).std_str());
    String startedAt(context.created_by().to_string(true, 1, stack_entry::root()).std_str());
    // Logged before the context is asked, so a failure its callback handles still leaves a line.
    XTrace::Error(format, FormatArgs(static_cast<unsigned long long>(context.id()), details, startedAt));
    return context.notify_exception(error);
}

} // namespace Qorva
