/*
 * Stamps counter reads on a clock anchored once to the wall clock, merges a send and a reply stamp
 * into one, and decides whether the gap between two stamps is long enough to divide by.
 */
#include "TargetFramework/Targets/Unix/ReadTimes.h"

#include <chrono>
#include <ctime>

#include "Core/Time/TimeSpan.h"

namespace Qorva {

namespace {

uint64_t WallTicksNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * TimeSpan::TicksPerSecond + static_cast<uint64_t>(now.tv_nsec) / 100 +
           DateTime::UnixEpochTicks;
}

} // namespace

DateTime SteadyUtcNow()
{
    using Steady = std::chrono::steady_clock;
    // Both taken once, at the first read of the process.
    static Steady::time_point const steadyStart = Steady::now();
    static uint64_t const wallStart = WallTicksNow();
    auto const elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - steadyStart).count();
    return DateTime(wallStart + static_cast<uint64_t>(elapsed / 100), false);
}

DateTime ReadMidpoint(DateTime const& sent, DateTime const& replied)
{
    // A reply stamped no later than its send keeps its own stamp, so the subtraction below cannot
    // go negative.
    if (replied.GetTicks() <= sent.GetTicks())
        return replied;
    // Half the gap is added to the send: ticks 1000 and 1500 give 1250.
    return DateTime(sent.GetTicks() + (replied.GetTicks() - sent.GetTicks()) / 2, replied.IsLocal());
}

std::optional<double> RateWindowSeconds(DateTime const& earlier, DateTime const& later)
{
    if (earlier.GetTicks() == 0 || later.GetTicks() <= earlier.GetTicks())
        return std::nullopt;
    double const seconds =
        static_cast<double>(later.GetTicks() - earlier.GetTicks()) / static_cast<double>(TimeSpan::TicksPerSecond);
    if (seconds < ShortestRateWindowSeconds)
        return std::nullopt;
    return seconds;
}

bool IsTooShortWindow(DateTime const& earlier, DateTime const& later)
{
    // RateWindowSeconds gives none for three reasons; the first two tests rule out two of them, so
    // a gap of 0.4 s gives true while a zero or equal stamp gives false.
    return earlier.GetTicks() != 0 && later.GetTicks() > earlier.GetTicks() && !RateWindowSeconds(earlier, later);
}

} // namespace Qorva
