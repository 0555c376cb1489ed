// The records the Linux disk discovery keeps besides its block devices: the host's LVM volume
// groups (which outlive one discovery on the back-end), the names under which a device, a
// partition or a logical volume can be found, the iSCSI disks with their target names, and the
// groups of unused devices that share one serial number.
#pragma once

#include <cstdint>

#include "Core/Containers/List.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Strings/String.h"

namespace Qorva {

class LinuxPartition;
class LvmVolumeGroup;
class SysBlockDevice;

// Sizes are counts of 512-byte blocks.
class LvmVolume
{
public:
    // The name as the listing printed it: bare (root) or a full path (/dev/vg00/root).
    String name;
    LvmVolumeGroup* group = nullptr;
    // dm-N from "  Block device"; empty when the listing gave none.
    String dmName;
    // Set by the discovery from the file system on the volume or, for swap, the whole size.
    uint64_t usedBlocks = 0;
    uint64_t sizeBlocks = 0;
};

class LvmPhysicalVolume
{
public:
    String name;
    // The extent counts times the group's extent size known when they were read.
    uint64_t totalBlocks = 0;
    uint64_t freeBlocks = 0;
};

class LvmVolumeGroup
{
public:
    String name;
    List<LvmVolume> volumes;
    List<LvmPhysicalVolume> physicalVolumes;
    uint64_t extentSizeBlocks = 0;
};

// What one name leads to: exactly one of the three is set. Owned by the name-keyed tree.
struct LinuxDeviceReference
{
    LinuxPartition* partition = nullptr;
    SysBlockDevice* device = nullptr;
    LvmVolume* volume = nullptr;
    // Filed under "/dev/mapper/" and the device's dm name: found so, it is shown by that name.
    bool dmNameKey = false;
};

struct IscsiAdmMapping
{
    // The kernel disk name, such as sdb.
    String disk;
    String target;
};

// Unused devices with one serial number, in the order found; only when every member has the
// first one's size are they taken as paths of one LUN.
struct RawDeviceMultiPathCandidate
{
    SimpleList<SysBlockDevice*> members;
    bool valid = true;
    uint64_t sizeBlocks = 0;
};

} // namespace Qorva
