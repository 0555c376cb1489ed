// SwapinfoMemory: the memory figures of an HP-UX host from swapinfo's "memory" line: its
// fourth field, free KB, at every poll ("swapinfo -a | awk '/memory/ { print $4 }'"), and its
// second, total KB, for the inventory ("swapinfo -a | grep memory | awk '{ print $2 }'").
#pragma once

#include <cstdint>

#include "Core/Strings/string_span.h"

namespace Qorva {

// "%llu" of the printed field. False, kb unchanged, when it does not read: at a poll the
// caller's Error "Unexpected Free Memory script format: {0,s}"; for the inventory the total
// is then 0.
bool ParseSwapinfoKb(string_span line, uint64_t& kb);

} // namespace Qorva
