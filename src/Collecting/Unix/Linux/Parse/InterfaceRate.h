// InterfaceRate: the rate arithmetic of the interface step of every poll: an interface's last
// sample and the counters just read from "/proc/net/dev" become kilobytes (1024 bytes) per
// second over the time between the two reads. The result carries the start of the interval.
#pragma once

#include <cstdint>

#include "Core/Time/DateTime.h"

namespace Qorva {

// An interface's last sample and when it was read; a time of zero ticks means there is none
// (yet, or since the interface was last missing).
struct InterfaceCounters
{
    DateTime time;
    uint64_t receivedBytes = 0;
    uint64_t sentBytes = 0;
};

struct InterfaceRate
{
    enum class Step
    {
        // The first sample: store it, report nothing.
        StoreOnly,
        // Report the rates and store the sample.
        Report,
        // No time passed since the last sample: the caller tries a further interface of the
        // same name, and otherwise neither stores nor reports.
        ZeroInterval,
        // Read too soon after the last sample to measure (ReadTimes.h): neither store nor
        // report, so the next read measures from the last sample over the longer window.
        TooShort,
        // A counter below the last sample's: the interface was made again and its counters
        // started again. Nothing is measured across that; store the sample as the baseline.
        Restarted,
    };
    Step step = Step::StoreOnly;
    // The last sample's time: the start of the measured interval.
    DateTime start;
    double receivedKBsec = 0.0;
    double sentKBsec = 0.0;
};

InterfaceRate ComputeInterfaceRate(InterfaceCounters const& last, DateTime const& readTime, uint64_t receivedBytes,
                                   uint64_t sentBytes);

} // namespace Qorva
