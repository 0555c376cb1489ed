// SwapinfoMemory: the memory figures of an HP-UX host from the "memory" line of "swapinfo -a"
// (run alone, so that its refusal is never read as a figure): its fourth field, free KB, at
// every poll, and its second, total KB, for the inventory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Core/Strings/string_span.h"

namespace Qorva {

// "%llu" of the printed field. False, kb unchanged, when it does not read: at a poll the
// caller's Error "Unexpected Free Memory script format: {0,s}"; for the inventory the total
// is then 0.
bool ParseSwapinfoKb(string_span line, uint64_t& kb);

// The fields of swapinfo's "memory" line that hold the total KB and the free KB.
constexpr size_t SwapinfoTotalField = 1;
constexpr size_t SwapinfoFreeField = 3;
// The field of the first line of "swapinfo -a" that holds "memory"; none when there is no such
// line (the host's swapinfo shows no memory line) or it is shorter.
std::optional<std::string> SwapinfoMemoryField(std::vector<std::string> const& lines, size_t field);

} // namespace Qorva
