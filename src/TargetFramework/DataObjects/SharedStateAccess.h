// What the data objects need of the process-wide shared state: ids and the anonymous flag.
#pragma once

#include <cstdint>

#include "Core/Framework/Reference/Shared.h"
#include "Core/Framework/StaticState.h"

namespace Qorva {

// The shared state; NullPtrException "staticState" while none exists, so a data object made or
// written before the program set the state up fails the same way wherever it is used.
Shared<StaticState> RequireStaticState();

// The next process-wide id (machines, disks and interfaces share one counter).
uint32_t TakeNextId();

// The anonymous-mode flag as the shared state holds it now; the forms read it once per call.
bool IsAnonymousMode();

} // namespace Qorva
