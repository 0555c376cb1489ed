// XeVdiskSizes: the output of "xe vm-disk-list vdi-params uuid=... | grep 'virtual-size\|
// physical-utilisation' | awk ..." for one Xen guest (CheckXenServer): lines in pairs, the
// virtual size and then the physical utilisation of each disk, in bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qorva {

struct GuestDiskTotals
{
    uint32_t disks = 0;
    // MiB sums, each disk rounded down.
    uint64_t sizeMB = 0;
    uint64_t usedMB = 0;
};

// Complete pairs only; a last unpaired line is ignored. A line without a number counts 0.
GuestDiskTotals SumXenVdiskPairs(std::vector<std::string> const& lines);

} // namespace Qorva
