// The per-device counter line of sysfs, "{sysfs}/block/{name}/stat": eleven or more
// blank-separated decimal counters.
// Kernels since 4.18 append four discard counters and 5.5 two flush counters (15 and 17
// numbers); only the first eleven are read. Used by the Linux disk poll (a disk's own counters
// and those of its path disks) and by the disk benchmark.
#pragma once

#include <cstdint>
#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

// The first eleven counters in line order. The kernel prints unsigned longs: the I/O counts and
// sectors are kept whole; the other counts are kept as 32 bits, modulo 2^32 (the ticks are
// 32-bit counters in the kernel too).
struct SysBlockStatRow
{
    uint64_t readIos = 0;
    uint32_t readMerges = 0;
    uint64_t readSectors = 0;
    uint32_t readTicks = 0;
    uint64_t writeIos = 0;
    uint32_t writeMerges = 0;
    uint64_t writeSectors = 0;
    uint32_t writeTicks = 0;
    uint32_t inFlight = 0;
    uint32_t ioTicks = 0;
    uint32_t timeInQueue = 0;
};

// True with row filled when the line starts with eleven numbers (blanks before and between
// them; whatever follows the eleventh is ignored). False, row unchanged, for fewer numbers, a
// non-number among the first eleven, or a number beyond 64 bits: the caller reports the
// unexpected format with the line.
bool ParseSysBlockStatLine(string_span line, SysBlockStatRow& row);

// The block count of a "size" file line (a device's or a partition's, in 512-byte blocks): the
// leading unsigned decimal number after blanks; 0 for a line without one.
uint64_t ParseSysBlockSizeLine(string_span line);

// The device number of a "dev" file line ("8:16", blanks around it allowed) as "major:minor";
// false for anything else (a line of an error message, a cut reply).
bool ParseSysBlockDevLine(string_span line, std::string& device);

} // namespace Qorva
