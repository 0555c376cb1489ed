// MemoryInfo: the memory report quoted in out-of-memory messages.
#pragma once

#include "Core/Strings/string_span.h"

namespace Qorva {

// "*no memory info available*".
string MemoryInfo();

} // namespace Qorva
