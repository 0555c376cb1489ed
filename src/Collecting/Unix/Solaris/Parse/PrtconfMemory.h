// PrtconfMemory: the first line of "prtconf | grep Memory" (the memory inventory of a Solaris
// host), "Memory size: 16384 Megabytes".
#pragma once

#include <cstdint>

#include "Core/Strings/string_span.h"

namespace Qorva {

// False without "Memory size: " (its trailing blank included): the caller's Error "{0,s}
// returned unexpected response: {1,s}". Otherwise true with the MB after it ("%llu"; 0 when
// no number follows). The machine's memory is MB x 1024 KB.
bool ParsePrtconfMemory(string_span line, uint64_t& megabytes);

} // namespace Qorva
