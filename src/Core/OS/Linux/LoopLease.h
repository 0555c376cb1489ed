// LoopLease: how long a host's sampling loop outlives the program's last word to its login. The
// loops' own end and the sweep of what ended loops left on a host (ErrorFileSweep) both count on it.
#pragma once

namespace Qorva {

// The loops' period, the interval their tools are started with.
inline constexpr int LoopPeriodSeconds = 120;

// Two of the loops' periods (240 s): a poll comes every period, so one late poll never ends a
// loop, and a login's loops end at most a lease after the program's last command.
int LoopLeaseSeconds();
// The keeper of a login's loops looks every tick (58 s for the lease of 240 s) whether a command
// came since the tick before, and ends the loops at the LeaseQuietTicks-th tick in a row that
// saw none: a tick that saw one may have seen it right after the tick before it, so the loops end
// at most (LeaseQuietTicks + 1) ticks after the last command, a few seconds short of the lease,
// while a live login, which a poll renews every period, is near a minute short of that quiet. Two
// ticks a period: each is a sleep started on the host.
inline constexpr int LeaseQuietTicks = 3;
int LoopLeaseTickSeconds();
// For tests of a loop that runs faster than its period: the lease in seconds; 0 restores two
// periods.
void SetLoopLeaseSeconds(int seconds);

} // namespace Qorva
