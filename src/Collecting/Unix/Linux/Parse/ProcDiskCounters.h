// ProcDiskCounters: the per-disk counter line that the older Linux statistics back-ends read at
// every poll: "/proc/diskstats" ("%u %u %255s" and eleven counters) and, on 2.4 kernels with
// statistics, "/proc/partitions" (the same after a block-count column). The counters are the
// same eleven as sysfs's stat file.
#pragma once

#include <cstdint>
#include <string>

#include "Collecting/Unix/Linux/Parse/SysBlockStat.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

struct ProcDiskCountersRow
{
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string name;
    // S1 to S11: the sample takes read I/Os, sectors and ticks, write I/Os, sectors and
    // ticks, and in-flight I/Os.
    SysBlockStatRow counters;
};

enum class ProcDiskLayout
{
    // major minor name S1..S11
    Diskstats,
    // major minor #blocks name S1..S11
    Partitions,
};

// True, row filled, for a line with all fourteen values (the header and the lines of a
// partition, which carry fewer counters, are false). A name over 255 bytes is refused rather
// than cut, so it never takes another disk's counters.
bool ParseProcDiskCountersLine(string_span line, ProcDiskLayout layout, ProcDiskCountersRow& row);

} // namespace Qorva
