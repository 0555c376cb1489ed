/*
 * Logs a step that cannot run and marks the run incomplete.
 */
#include "Collecting/Unix/Linux/App/NotInThisBuild.h"

#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/String.h"

namespace Qorva {

void NotInThisBuild(qorva& app, const char* name)
{
    XTrace::Error("{0} is not in this build.", format_arguments(String(name)));
    // Replaces any status set earlier, and ends nothing itself: control returns to the caller.
    app._exitCode = qorva::ExitIncomplete;
}

} // namespace Qorva
