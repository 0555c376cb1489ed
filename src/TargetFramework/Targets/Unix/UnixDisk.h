// UnixDisk: one disk a Unix host target polls - its Device, its host-side name and counter
// source, and the counter samples of the last two polls; linux_poll_t is one such sample.
#pragma once

#include <cstdint>
#include <string>

#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"
#include "Core/Time/DateTime.h"
#include "TargetFramework/DataObjects/Device.h"

namespace Qorva {

class UnixTarget;

// One counter sample of a block device (on Linux the sysfs stat line's 1st, 3rd, 4th, 5th, 7th,
// 8th and 9th values, in this order). Sectors are 512-byte blocks, ticks milliseconds. The I/O
// counts are as wide as the widest source's (the kernel's unsigned long); ticks are 32 bits in
// every source.
struct linux_poll_t
{
    uint64_t read_ios = 0;
    uint64_t read_sectors = 0;
    uint32_t read_ticks = 0;
    uint64_t write_ios = 0;
    uint64_t write_sectors = 0;
    uint32_t write_ticks = 0;
    uint32_t in_flight = 0;
    // When the counters were read (ReadTimes.h); zero ticks until a read stamps it.
    DateTime time;
    // The device the counters belong to, as the host numbers it ("8:16"; the numbers of every
    // path for a sum of paths); empty where the source does not say.
    std::string device;
};

// What a counter lower than the previous poll's means, by the source of a disk's counters.
enum class CounterWidth
{
    // 32-bit counters (the /proc forms of older kernels, Solaris's iostat): it wrapped.
    Bits32,
    // Counters as wide as the host's word (sysfs on 64-bit kernels): it cannot have wrapped in
    // one poll period, so it was reset (a device replaced under the same name); that poll has
    // no rates.
    Native,
};

// Owned by its target's disk list; made by the back-ends during discovery.
class UnixDisk
{
public:
    // The device belongs to the target's first machine. IndexOutOfRangeException "Out Of Range"
    // for a target without a machine; nothing is made then.
    UnixDisk(NeverNull<UnixTarget> const& target, IString const& name, IString const& statPath);
    virtual ~UnixDisk();
    UnixDisk(UnixDisk const&) = delete;
    UnixDisk& operator=(UnixDisk const&) = delete;

    // Used capacity given in 1-KiB units; free becomes what is left.
    void IncrementUsed1KBlocks(uint64_t kilobytes);
    // The name of the target's machine for log lines; the host name before the discovery made
    // the machine.
    String MachineName() const;

    UnixTarget* target;
    Device device;
    String name;
    String statPath;
    // Set by the first comparison of two samples.
    bool hasPrevious = false;
    CounterWidth counterWidth = CounterWidth::Bits32;
    linux_poll_t current;
    linux_poll_t previous;
    // Sums over the disk's path devices (the Linux back-end's multipath disks only).
    linux_poll_t aggregateCurrent;
    linux_poll_t aggregatePrevious;
};

} // namespace Qorva
