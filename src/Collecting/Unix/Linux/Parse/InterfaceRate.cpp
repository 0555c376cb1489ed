// InterfaceRate: an interface's traffic between two polls.
#include "Collecting/Unix/Linux/Parse/InterfaceRate.h"

#include <optional>

#include "TargetFramework/Targets/Unix/ReadTimes.h"

namespace Qorva {

namespace {

// Both counters are unsigned, so current must not be below previous or the difference wraps; the
// caller's Restarted check ensures that. 2048000 more bytes over 10 seconds give 200.0.
double KilobytesPerSecond(uint64_t previous, uint64_t current, double seconds)
{
    return static_cast<double>(current - previous) / seconds / 1024.0;
}

} // namespace

InterfaceRate ComputeInterfaceRate(InterfaceCounters const& last, DateTime const& readTime, uint64_t receivedBytes,
                                   uint64_t sentBytes)
{
    InterfaceRate rate;
    if (last.time.GetTicks() == 0)
        return rate;
    // Tested before the counters, because a further interface of the same name has counters of its
    // own, and a lower one would otherwise pass for a restart.
    if (readTime == last.time) {
        rate.step = InterfaceRate::Step::ZeroInterval;
        return rate;
    }
    if (receivedBytes < last.receivedBytes || sentBytes < last.sentBytes) {
        rate.step = InterfaceRate::Step::Restarted;
        return rate;
    }
    // An empty result means the window is too short to divide by.
    std::optional<double> const seconds = RateWindowSeconds(last.time, readTime);
    if (!seconds) {
        rate.step = InterfaceRate::Step::TooShort;
        return rate;
    }
    rate.step = InterfaceRate::Step::Report;
    rate.start = last.time;
    rate.receivedKBsec = KilobytesPerSecond(last.receivedBytes, receivedBytes, *seconds);
    rate.sentKBsec = KilobytesPerSecond(last.sentBytes, sentBytes, *seconds);
    return rate;
}

} // namespace Qorva
