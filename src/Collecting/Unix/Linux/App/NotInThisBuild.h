// The report of a step of the run whose code is not in this build.
#pragma once

namespace Qorva {

class qorva;

// Logs "{name} is not in this build." at Error and sets the run's exit status to 2.
void NotInThisBuild(qorva& app, const char* name);

} // namespace Qorva
