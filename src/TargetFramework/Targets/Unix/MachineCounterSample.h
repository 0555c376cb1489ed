// MachineCounterSample: one machine counter sample of a Linux host (the CPU time of "/proc/stat"
// and the major faults of "/proc/vmstat"). A Unix host target keeps two, the current and the
// previous poll's, for its back-end's machine polling.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/Time/DateTime.h"

namespace Qorva {

// One CPU's (or all CPUs') time: the sum of user, nice, system, idle, iowait, irq, softirq and
// steal, and the idle column, in clock ticks.
struct CpuJiffies
{
    uint64_t totalJiffies = 0;
    uint64_t idleJiffies = 0;
};

struct MachineCounterSample
{
    CpuJiffies all;
    // Indexed by CPU number; entries are never removed. Room for 128 from the start.
    std::vector<CpuJiffies> cores;
    // Whether `all` and `cores` hold a reading. A poll whose read fails keeps the last good
    // reading here instead, so that the next poll measures from it.
    bool cpuRead = false;
    // When that reading was taken (ReadTimes.h), in which login of the host and in which boot of
    // it: a reading of an earlier login is a baseline only when both name the same boot.
    DateTime cpuTime;
    uint32_t cpuLogin = 0;
    uint64_t cpuBoot = 0;
    // "pgmajfault" of /proc/vmstat.
    uint64_t majorFaults = 0;
    // Whether majorFaults holds a reading, with its time, login and boot as for the CPU reading.
    bool faultsRead = false;
    DateTime faultsTime;
    uint32_t faultsLogin = 0;
    uint64_t faultsBoot = 0;
    // When the host booted, in seconds since 1970 ("btime" of /proc/stat), as this poll read it;
    // 0 when it did not.
    uint64_t boot = 0;
    // The most cores that can count as saturated (from the machine's Cpu records); 0 until the
    // first poll that uses this sample works it out.
    int32_t saturationLimit = 0;

    MachineCounterSample() { cores.reserve(128); }
};

using linux_mac_poll_t = MachineCounterSample;

} // namespace Qorva
