/*
 * Works out when a given-up sampling loop is next tried, from a table of growing delays and then a
 * fixed interval, and words that schedule for the user.
 */
#include "Collecting/Unix/LoopRetry.h"

#include <iterator>

namespace Qorva {

namespace {

constexpr uint64_t TicksPerMinute = 600000000ULL;

} // namespace

uint64_t NextLoopRetryTicks(uint64_t givenUpTicks, uint64_t lastTryTicks)
{
    for (int const minutes : LoopRetryMinutes) {
        uint64_t const due = givenUpTicks + static_cast<uint64_t>(minutes) * TicksPerMinute;
        // Strictly later, so a try made exactly at its due time moves on to the next.
        if (due > lastTryTicks)
            return due;
    }
    constexpr int lastMinutes = LoopRetryMinutes[std::size(LoopRetryMinutes) - 1];
    uint64_t const last = givenUpTicks + static_cast<uint64_t>(lastMinutes) * TicksPerMinute;
    uint64_t const every = static_cast<uint64_t>(LoopRetryEveryMinutes) * TicksPerMinute;
    // Here lastTryTicks is at least last, so the subtraction cannot wrap. A try at minute 50 gives
    // (50 - 16) / 30 + 1 = 2 intervals, due at minute 76.
    return last + ((lastTryTicks - last) / every + 1) * every;
}

std::string LoopRetryText()
{
    size_t const count = std::size(LoopRetryMinutes);
    std::string text = "It is tried again after ";
    for (size_t i = 0; i < count; ++i)
        text += (i == 0 ? "" : i + 1 == count ? " and " : ", ") + std::to_string(LoopRetryMinutes[i]);
    return text + " minutes, then every " + std::to_string(LoopRetryEveryMinutes) + " minutes.";
}

} // namespace Qorva
