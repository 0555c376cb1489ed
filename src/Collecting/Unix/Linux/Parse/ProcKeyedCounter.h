// ProcKeyedCounter: one "key number" line of "/proc/meminfo" ("MemTotal:" for the memory
// inventory, "MemFree:" at every machine poll) or "/proc/vmstat" ("pgmajfault" at every machine
// poll). The back-end reads the file up to the first line the key matches and stops there.
#pragma once

#include <cstdint>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct KeyedCounter
{
    // The line begins with the key (exact, case-sensitive): the reading stops here.
    bool matched = false;
    // A number followed the key; otherwise the value is 0.
    bool converted = false;
    uint64_t value = 0;
};

// The unsigned number right after the key's characters (white space first allowed).
KeyedCounter ParseKeyedCounterLine(string_span line, string_span key);

} // namespace Qorva
