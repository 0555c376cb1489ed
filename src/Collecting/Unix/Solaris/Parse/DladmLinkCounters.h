// DladmLinkCounters: the first line of an interface's byte counters, read at every Solaris
// poll: "dladm show-link -s NAME | awk 'NR <= 1 { next } { print $3, $6 }'" prints the
// received and sent bytes separated by a blank; on hosts without "dladm show-dev" the
// parseable "dladm show-link -p -s -o RBYTES,OBYTES NAME" prints them separated by a colon.
// The rate between two polls comes from ComputeInterfaceRate (InterfaceRate.h).
#pragma once

#include <cstdint>

#include "Core/Strings/string_span.h"

namespace Qorva {

enum class DladmCounterForm
{
    // "%llu %llu": the show-dev era's awk output.
    Blank,
    // "%llu:%llu": the parseable form.
    Colon,
};

struct DladmLinkCounters
{
    uint64_t receivedBytes = 0;
    uint64_t sentBytes = 0;
};

// False, counters unchanged, when the line does not start with the two counts: the interface
// keeps its last sample for this poll.
bool ParseDladmLinkCounters(string_span line, DladmCounterForm form, DladmLinkCounters& counters);

} // namespace Qorva
