// LoopRetry: when a sampling loop that was given up (its tool failed at each of its starts) is
// tried again. Soon at first, so that a cause that passes (a tool refused for a moment, a full
// /tmp) costs minutes rather than half an hour of figures; then at growing intervals up to every
// half hour, so that a tool that stays broken costs the host one start in a while.
#pragma once

#include <cstdint>
#include <string>

namespace Qorva {

// The minutes after the give-up at which the loop is tried again, then every LoopRetryEveryMinutes
// after the last of them. The times count from the give-up: a try is made at the first poll at or
// after its time, and a failed try seen a poll late delays no later one.
inline constexpr int LoopRetryMinutes[] = {1, 2, 4, 8, 16};
inline constexpr int LoopRetryEveryMinutes = 30;

// The tick (100 ns) at which the loop given up at `givenUpTicks` (the first of the give-ups in a
// row) is next tried: its first time after `lastTryTicks`, the tick of the try just seen failing
// (`givenUpTicks` itself at the give-up). A time already past is due at once.
uint64_t NextLoopRetryTicks(uint64_t givenUpTicks, uint64_t lastTryTicks);

// The schedule in the user's words: "It is tried again after 1, 2, 4, 8 and 16 minutes, then
// every 30 minutes."
std::string LoopRetryText();

} // namespace Qorva
