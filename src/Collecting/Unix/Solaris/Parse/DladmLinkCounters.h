// DladmLinkCounters: an interface's byte counters, read at every Solaris poll. "dladm show-link
// -s NAME" prints a header line, then the link's line whose third and sixth fields are the
// received and sent bytes (the show-dev era); on hosts without "dladm show-dev" the parseable
// "dladm show-link -p -s -o RBYTES,OBYTES NAME" prints them separated by a colon. dladm runs
// alone, so that its status is its own; the fields are picked here. The rate between two polls
// comes from ComputeInterfaceRate (InterfaceRate.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Strings/string_span.h"

namespace Qorva {

enum class DladmCounterForm
{
    // "%llu %llu": the two counts of the show-dev era's line (ParseDladmShowLinkStats).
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

// The output of "dladm show-link -s NAME": the line after the header, its third and sixth
// fields. False, counters unchanged, when there is no such line or those fields are no counts.
bool ParseDladmShowLinkStats(std::vector<std::string> const& lines, DladmLinkCounters& counters);

} // namespace Qorva
