// VolumeGroupUsage: the block arithmetic of the volume-group step of the disk usage accounting:
// how many used 512-byte blocks each physical volume's device receives from its group's
// logical volumes. The caller finds the devices and logs.
#pragma once

#include <cstdint>
#include <vector>

namespace Qorva {

struct LogicalVolumeBlocks
{
    uint64_t usedBlocks = 0;
    uint64_t sizeBlocks = 0;
};

struct PhysicalVolumeBlocks
{
    uint64_t totalBlocks = 0;
    uint64_t freeBlocks = 0;
};

// A volume's used blocks, or its size when nothing was counted for it (neither mounted nor
// swap: it counts as full).
uint64_t LogicalVolumeCount(LogicalVolumeBlocks const& volume);

// In a group of one physical volume, what one logical volume adds to the volume's device:
// its count, but the physical volume's total when the volume is larger than that (and the
// total is known).
uint64_t SinglePhysicalVolumeShare(LogicalVolumeBlocks const& volume, uint64_t physicalTotalBlocks);

// In a group of several (or no) physical volumes, what each physical volume adds, in order:
// the volumes' counts fill the physical volumes' allocated blocks (total - free) front to back;
// a physical volume left with nothing counts its whole allocation.
std::vector<uint64_t> SpreadGroupUsage(std::vector<LogicalVolumeBlocks> const& volumes,
                                       std::vector<PhysicalVolumeBlocks> const& physicalVolumes);

} // namespace Qorva
