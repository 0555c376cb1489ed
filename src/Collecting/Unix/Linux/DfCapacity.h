// DfCapacity: a polled disk's capacity from the mounted file systems on its partitions
// ("df -lPaT"), for back-ends that register disks through UnixTarget::AddDisk.
#pragma once

#include <string_view>

namespace Qorva {

class UnixDisk;
class UnixTarget;

// Whether a df file system is a partition of the device /dev/NAME: it holds "/dev/", ends in a
// digit, holds the device path, and after the path comes nothing or a partition suffix - digits
// after a name ending in a letter (sda1), "p" and digits after one ending in a digit
// (nvme0n1p2). So sda does not take sdaa1's space, nor dm-1 dm-10's.
bool IsPartitionOfDevice(std::string_view fileSystem, std::string_view devicePath);

// Block size 512; blocks, used and free from every mounted partition of the disk; all 0 when df
// does not start. Logs each line read and each partition taken.
void FillDiskFromDf(UnixTarget& target, UnixDisk& disk);

} // namespace Qorva
