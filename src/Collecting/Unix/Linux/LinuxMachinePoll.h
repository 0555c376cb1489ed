// LinuxMachinePoll: the machine sample of every poll of a Linux host - the CPU busy share, the
// saturated cores, the free memory, the major page faults per second and the top of the CPU
// scale - from the difference between this poll's counters and the last poll's (/proc/stat,
// /proc/meminfo, /proc/vmstat), or on a Xen host from xentop.
#pragma once

#include "Collecting/Unix/Linux/LinuxHostContext.h"
#include "Core/Time/DateTime.h"

namespace Qorva {

class MachinePollResult;
class PollResults;

// Fills the first machine result of `results`. The target's two samples alternate; a poll with
// no earlier reading of the host's boot (the first, one after a reboot, one after a new login
// whose boot time is not known) only stores counters and leaves the CPU share and the page
// faults out: a new login within the same boot measures from the last reading. Nothing is logged, and nothing more changes,
// once the target is closing.
void FetchLinuxMachinePoll(LinuxHostContext& host, PollResults& results, DateTime time);

// "pgmajfault" of /proc/vmstat into the current sample, and its growth per second over the time
// between its last reading and this one.
void GetPageFaults(LinuxHostContext& host, MachinePollResult& result);

} // namespace Qorva
