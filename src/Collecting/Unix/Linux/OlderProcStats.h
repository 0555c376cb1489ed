// OlderProcStats: the three Linux back-ends of older kernels, which read each disk's counters
// from one file under /proc instead of sysfs: LinuxProcStats ("/proc/stats", up to four disks by
// position), LinuxProcPartitions ("/proc/partitions" with statistics columns, 2.4 kernels) and
// LinuxDiskStats ("/proc/diskstats"). Nothing in the program makes them: every Linux host uses
// LinuxSysStats. Everything but discovery and the disk poll comes from LinuxVariant.
#pragma once

#include "Collecting/Unix/Linux/IOConf.h"
#include "Collecting/Unix/Linux/LinuxVariant.h"

namespace Qorva {

class LinuxProcStats : public LinuxVariant
{
public:
    explicit LinuxProcStats(NeverNull<UnixTarget> const& target) : LinuxVariant(target) {}

    // Adds the disks of the first "disk " or "disk io: " line that names any; 2 when the file
    // cannot be opened, else 0 (also with no disk).
    int FindDevices() override;
    // Every disk of the target is compared in every poll, with or without a line of its own.
    void Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time) override;
};

class LinuxProcPartitions : public LinuxVariant, public IOConf
{
public:
    explicit LinuxProcPartitions(NeverNull<UnixTarget> const& target) : LinuxVariant(target) {}

    // Adds the whole disks of the lines that carry statistics; 2 when the file cannot be opened.
    int FindDevices() override;
    // Disks without a line get no result this poll.
    void Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time) override;
};

class LinuxDiskStats : public LinuxVariant
{
public:
    explicit LinuxDiskStats(NeverNull<UnixTarget> const& target) : LinuxVariant(target) {}

    // Adds the whole disks that have done I/O; 2 when the file cannot be opened.
    int FindDevices() override;
    // Disks without a line get no result this poll.
    void Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time) override;
};

} // namespace Qorva
