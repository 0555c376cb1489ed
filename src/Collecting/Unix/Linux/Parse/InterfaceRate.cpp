// InterfaceRate: an interface's traffic between two polls.
#include "Collecting/Unix/Linux/Parse/InterfaceRate.h"

#include "Core/Time/TimeSpan.h"

namespace Qorva {

namespace {

double KilobytesPerSecond(uint64_t previous, uint64_t current, double seconds)
{
    if (current < previous)
        return 0.0;
    return static_cast<double>(current - previous) / seconds / 1024.0;
}

} // namespace

InterfaceRate ComputeInterfaceRate(InterfaceCounters const& last, DateTime const& pollTime, uint64_t receivedBytes,
                                   uint64_t sentBytes)
{
    InterfaceRate rate;
    if (last.time.GetTicks() == 0)
        return rate;
    double const seconds = TimeSpan(last.time, pollTime).TotalSeconds();
    if (seconds == 0.0) {
        rate.step = InterfaceRate::Step::ZeroInterval;
        return rate;
    }
    rate.step = InterfaceRate::Step::Report;
    rate.start = last.time;
    rate.receivedKBsec = KilobytesPerSecond(last.receivedBytes, receivedBytes, seconds);
    rate.sentKBsec = KilobytesPerSecond(last.sentBytes, sentBytes, seconds);
    return rate;
}

} // namespace Qorva
