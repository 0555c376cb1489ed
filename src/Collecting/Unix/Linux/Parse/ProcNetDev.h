// ProcNetDev: one line of "/proc/net/dev" ("cat /proc/net/dev"): at discovery only the interface
// name, at every poll the name with the bytes received (first column) and sent (ninth column).
// The listing's first NetDevHeaderLines lines are its header, whatever they hold: an interface
// name may hold any byte but ':', '/' and white space, "|" as well. Lines without "name:" and
// something after it are not interface lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

// The header's lines ("Inter-|   Receive ..." and " face |bytes ..."): the caller skips them by
// their place.
constexpr size_t NetDevHeaderLines = 2;

// The name before the first ':' with white space trimmed; false for a non-interface line.
bool ParseNetDevName(string_span line, std::string& name);

struct NetDevRow
{
    // Trimmed and cut to 64 characters.
    std::string name;
    uint64_t receivedBytes = 0;
    uint64_t sentBytes = 0;
};

// False for a non-interface line and for one whose first or ninth column does not read.
bool ParseNetDevLine(string_span line, NetDevRow& row);

} // namespace Qorva
