// ProcStatsDisks: the disk lines of the old kernels' statistics file "/proc/stats" read by the
// LinuxProcStats back-end. Four disks at most, by position:
//     disk 3 0 7 0
//     disk_rio 1200 0 300 0          (also disk_rblk, disk_wio, disk_wblk)
//     disk io: (3,0):(1500,1200,9600,300,2400) (8,0):(12,10,80,2,16)
// A "disk io: " entry k is disk k: its five values are all I/Os, read I/Os, read sectors,
// write I/Os and write sectors.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Core/Strings/string_span.h"

namespace Qorva {

enum class ProcStatsLineKind
{
    // "disk " and four counts (one per disk 0 to 3).
    DiskCounts,
    // "disk io: " and its entries.
    DiskIo,
    // "disk_rio ", "disk_rblk ", "disk_wio ", "disk_wblk " and four counts.
    ReadIos,
    ReadSectors,
    WriteIos,
    WriteSectors,
    // Anything else, and a counts line with fewer than four counts.
    Other,
};

struct ProcStatsLine
{
    ProcStatsLineKind kind = ProcStatsLineKind::Other;
    std::array<uint32_t, 4> counts{};
    // One per entry in line order; an entry that does not read as "(%*u,%*u):(%u,%u,%u,%u,%u)"
    // is none, and the entries after it keep their disk numbers.
    std::vector<std::optional<std::array<uint32_t, 5>>> entries;
};

// A "disk io: " line is never taken for a "disk " line.
ProcStatsLine ParseProcStatsLine(string_span line);

} // namespace Qorva
