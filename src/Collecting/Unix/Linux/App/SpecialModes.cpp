// The special modes (arrays, array and backup-product files, package upload). Not in this build
// yet: the chosen option is reported on the console and in the trace, and the run ends with
// status 2.
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StringCat.h"

namespace Qorva {

void qorva::RunInteractiveBrenvale()
{
    FixedString text("The option {0,s} is not available in this build.", FormatArgs(_modeOption));
    XTrace::Error(text);
    text.Append(String("\n"));
    text.StandardOut();
    _exitCode = ExitIncomplete;
}

} // namespace Qorva
