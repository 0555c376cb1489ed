// The disk sample arithmetic: two counter samples of one disk and the time between them give
// the disk's rates, latencies, transfer sizes and queue depth.
#pragma once

#include <cstdint>

#include "TargetFramework/Targets/Unix/UnixDisk.h"

namespace Qorva {

class LinuxDevicePollResult;

// Fills the result's nine values from the difference of the samples, each counter taken in its
// own width (a wrapped counter gives the small positive difference). False, with the result
// untouched, when the current sample is not later than the previous one: no interval, or a
// clock set back between the polls. A block size of 0 gives zero throughput and so zero rates.
bool ComputeDiskRates(linux_poll_t const& previous, linux_poll_t const& current, uint64_t blockSize,
                      LinuxDevicePollResult& result);

} // namespace Qorva
