// LoopLease: how long a host's sampling loop outlives the program's last word to its login. The
// loops' own end and the sweep of what ended loops left on a host (ErrorFileSweep) both count on it.
#pragma once

namespace Qorva {

// The loops' period, the interval their tools are started with.
inline constexpr int LoopPeriodSeconds = 120;

// Two of the loops' periods (240 s): a poll comes every period, so one late poll never ends a
// loop, and a loop ends at its first pass two periods after the last one that saw a command.
int LoopLeaseSeconds();
// For tests of a loop that runs faster than its period: the lease in seconds; 0 restores two
// periods.
void SetLoopLeaseSeconds(int seconds);

} // namespace Qorva
