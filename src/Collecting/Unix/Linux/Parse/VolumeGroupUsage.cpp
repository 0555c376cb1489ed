// VolumeGroupUsage: logical-volume usage spread over physical volumes.
#include "Collecting/Unix/Linux/Parse/VolumeGroupUsage.h"

#include <algorithm>

namespace Qorva {

uint64_t LogicalVolumeCount(LogicalVolumeBlocks const& volume)
{
    return volume.usedBlocks != 0 ? volume.usedBlocks : volume.sizeBlocks;
}

uint64_t SinglePhysicalVolumeShare(LogicalVolumeBlocks const& volume, uint64_t physicalTotalBlocks)
{
    // The size is compared, not the used count: with size 120, used 30 and a physical total of
    // 100, the share is 100.
    if (physicalTotalBlocks != 0 && volume.sizeBlocks > physicalTotalBlocks)
        return physicalTotalBlocks;
    return LogicalVolumeCount(volume);
}

std::vector<uint64_t> SpreadGroupUsage(std::vector<LogicalVolumeBlocks> const& volumes,
                                       std::vector<PhysicalVolumeBlocks> const& physicalVolumes)
{
    uint64_t remaining = 0;
    for (LogicalVolumeBlocks const& volume : volumes)
        remaining += LogicalVolumeCount(volume);
    std::vector<uint64_t> shares;
    shares.reserve(physicalVolumes.size());
    // Example: volume counts of 50 and 30 leave 80 to place. Physical volumes with 60, 60 and 40
    // allocated blocks receive 60, then the remaining 20, and the third, finding nothing left,
    // counts its full 40. Any count beyond the allocations is not placed.
    for (PhysicalVolumeBlocks const& physical : physicalVolumes) {
        uint64_t const allocated = physical.totalBlocks - physical.freeBlocks;
        uint64_t const take = std::min(allocated, remaining);
        remaining -= take;
        shares.push_back(take != 0 ? take : allocated);
    }
    return shares;
}

} // namespace Qorva
