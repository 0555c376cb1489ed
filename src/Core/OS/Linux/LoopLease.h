// LoopLease: how long a host's sampling loop outlives the program's last word to its login. The
// loops' own end and the sweep of what ended loops left on a host (ErrorFileSweep) both count on it.
#pragma once

#include <string>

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
// The session's shell runs in the process of the login shell it replaced, so the jobs the user's
// start files left running there (nohup, setsid, a job of its own group) are that process's
// children as much as the session's own loops and commands. From the session shell's start on,
// only it starts children of that process: what its children were then is the user's, and each
// child it has later is one the session started. The variable keeps that record, "x" and each
// id after a blank; it stays unset where no listing of the host's processes could be read (one
// that shows the login shell itself), and the keeper then ends none of the typed commands.
inline constexpr char const* StartChildrenVariable = "ostivPrior";
// Shell text run once in the session's shell as it is prepared, before anything of the session's
// runs in the background, that sets StartChildrenVariable. Prints nothing.
std::string RecordStartChildrenScript();

// For tests of a loop that runs faster than its period: the lease in seconds; 0 restores two
// periods.
void SetLoopLeaseSeconds(int seconds);

} // namespace Qorva
