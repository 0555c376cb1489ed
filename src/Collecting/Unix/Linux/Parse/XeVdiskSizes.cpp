// XeVdiskSizes: a Xen guest's virtual disks.
#include "Collecting/Unix/Linux/Parse/XeVdiskSizes.h"

#include <algorithm>

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

GuestDiskTotals SumXenVdiskPairs(std::vector<std::string> const& lines)
{
    constexpr uint64_t BytesPerMiB = 1048576;
    GuestDiskTotals totals;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty list. With three
    // lines, only the first two are read.
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        uint64_t size = 0;
        uint64_t used = 0;
        ScanCursor(lines[i]).Unsigned64(size);
        ScanCursor(lines[i + 1]).Unsigned64(used);
        ++totals.disks;
        // Dividing per disk drops each remainder: two disks of 1.5 MiB add up to 2, not 3.
        totals.sizeMB += size / BytesPerMiB;
        totals.usedMB += std::min(size, used) / BytesPerMiB;
    }
    return totals;
}

} // namespace Qorva
