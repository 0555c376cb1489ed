// ProcPartitions: the discovery of the older "/proc/partitions" back-end
// (LinuxProcPartitions), for 2.4 kernels whose partitions file carries statistics columns:
//     major minor  #blocks  name     rio rmerge rsect ruse wio wmerge wsect wuse running use aveq
//        8     0   17921835 sda 2346 1247 28710 12960 1534 3427 39224 27590 0 25980 40550
// Its poll reads ProcDiskCounters.h.
#pragma once

#include <cstdint>
#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct ProcPartitionsEntry
{
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string name;
};

// "%u %u %*u %255s %u": true, entry filled, only when all four values read (the line carries
// statistics); the caller logs Info "line: {0,s}" for every line first.
bool ParseProcPartitionsEntry(string_span line, ProcPartitionsEntry& entry);

enum class CcissNameKind
{
    // No "cciss/" in the name: IOConf tells disk from partition.
    NotCciss,
    // "cciss/c{n}d{n}": Info "Exists.  Adding as a device.".
    WholeDisk,
    // Anything else holding "cciss/", a partition part included: Info "Partition line.
    // Ingorning...".
    Partition,
};

// The Smart Array names: read from the name's start as "cciss/c%ud%up%u", exactly two values.
CcissNameKind ClassifyCcissName(string_span name);

} // namespace Qorva
