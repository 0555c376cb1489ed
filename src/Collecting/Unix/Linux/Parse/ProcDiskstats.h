// ProcDiskstats: the discovery of the older "/proc/diskstats" back-end (LinuxDiskStats): each
// line read as "%*d %*d %255s %llu %*u %*u %*u %llu", the name with read I/Os (fourth field)
// and write I/Os (eighth). Its poll reads ProcDiskCounters.h.
#pragma once

#include <cstdint>
#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

enum class DiskstatsDiscoveryKind
{
    // Fewer than two values: skipped without a log line of its own.
    Skipped,
    // Two values (a 2.6 partition line carries four counters), or a name ending in a digit:
    // Info "Is a partition.  Ignoring...".
    Partition,
    // A whole disk: added when row's read or write I/Os are not 0 (Info "Found whole disk
    // {0,s}."), else Info "IO counters are zero.  This is unused.  Ignoring...".
    Disk,
};

DiskstatsDiscoveryKind ParseDiskstatsDiscoveryLine(string_span line, std::string& name, uint64_t& readIos,
                                                   uint64_t& writeIos);

} // namespace Qorva
