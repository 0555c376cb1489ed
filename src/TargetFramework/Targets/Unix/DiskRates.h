// The disk sample arithmetic: two counter samples of one disk and the time between them give
// the disk's rates, latencies, transfer sizes and queue depth.
#pragma once

#include <cstdint>

#include "TargetFramework/Targets/Unix/UnixDisk.h"

namespace Qorva {

class LinuxDevicePollResult;

enum class DiskRatesOutcome
{
    Rates,
    // The current sample is not later than the previous one: no interval, or a clock set back
    // between the polls.
    NoInterval,
    // The two reads are closer than a measurable window (ReadTimes.h).
    TooShort,
    // An I/O or sector count went down and cannot have wrapped (see CounterWidth).
    CountersWentDown,
};

// Fills the result's nine values from the difference of the samples. Ticks are 32-bit counters
// in every source, and with CounterWidth::Bits32 the I/O counts are too: a lower one wrapped and
// gives the small positive difference; so does a lower sector count whose previous value fits
// in 32 bits. Any other counter lower than before gives CountersWentDown. The result is touched
// only for Rates. A block size of 0 gives zero throughput and so zero rates.
DiskRatesOutcome ComputeDiskRates(linux_poll_t const& previous, linux_poll_t const& current, uint64_t blockSize,
                                  CounterWidth width, LinuxDevicePollResult& result);

} // namespace Qorva
