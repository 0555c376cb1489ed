// ProcNetDev: one line of "/proc/net/dev" ("cat /proc/net/dev"): at discovery only the interface
// name, at every poll the name with the bytes received (first column) and sent (ninth column).
// The two header lines (they hold "|") and lines without "name:" and something after it are
// not interface lines.
#pragma once

#include <cstdint>
#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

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
