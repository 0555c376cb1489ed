// LoopRetry: when a sampling loop that was given up (its tool failed at each of its starts) is
// tried again. Soon at first, so that a cause that passes (a tool refused for a moment, a full
// /tmp) costs minutes rather than half an hour of figures; then at growing intervals up to every
// half hour, so that a tool that stays broken costs the host one start in a while.
#pragma once

#include <string>

namespace Qorva {

// The minutes from a give-up to the next try, for the first, second... give-up in a row; the
// last holds from then on.
inline constexpr int LoopRetryMinutes[] = {1, 2, 4, 8, 16, 30};

// Seconds until the next try after the `giveUps`-th give-up in a row (1 for the first).
int LoopRetrySeconds(int giveUps);

// The schedule in the user's words: "It is tried again after 1, 2, 4, 8 and 16 minutes, then
// every 30 minutes."
std::string LoopRetryText();

} // namespace Qorva
