/*
 * Turns two cumulative counter samples into per-second rates and per-operation averages. The time
 * window and all four count differences are checked before the result is written, so a refused
 * pair leaves it as it was. Values are then computed for each direction, and a direction with no
 * operations or no throughput is cleared as a whole. Queue depth comes last because it depends on
 * what survived that clearing.
 */
#include "TargetFramework/Targets/Unix/DiskRates.h"

#include "Core/Time/TimeSpan.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/ReadTimes.h"

namespace Qorva {

namespace {

// Zeroes one direction whose operations or throughput came out 0.
void DropEmptyDirection(double& iops, double& blocksPerSecond, double& size, double& latency)
{
    // Exact comparison works because a growth of 0 divided by the window is exactly 0. Five reads
    // with no sectors also clear the read side, so no latency is left beside a zero throughput.
    if (iops != 0.0 && blocksPerSecond != 0.0)
        return;
    iops = 0.0;
    blocksPerSecond = 0.0;
    size = 0.0;
    latency = 0.0;
}

constexpr uint64_t Largest32 = 0xFFFFFFFFu;

// An I/O count's growth: modulo 2^32 for 32-bit sources; false when a wider one went down.
bool IoGrowth(uint64_t before, uint64_t now, CounterWidth width, uint64_t& growth)
{
    // Truncating to 32 bits undoes one wrap: from 4294967290 to 5 gives 11.
    if (width == CounterWidth::Bits32) {
        growth = static_cast<uint32_t>(now - before);
        return true;
    }
    growth = now - before;
    return now >= before;
}

// A sector count's growth: a lower one wrapped only when it is known to be 32 bits and its
// previous value fitted there.
bool SectorGrowth(uint64_t before, uint64_t now, CounterWidth width, uint64_t& growth)
{
    if (now >= before) {
        growth = now - before;
        return true;
    }
    // On a false return this growth is meaningless, and the caller drops it.
    growth = static_cast<uint32_t>(now - before);
    return width == CounterWidth::Bits32 && before <= Largest32;
}

} // namespace

DiskRatesOutcome ComputeDiskRates(linux_poll_t const& previous, linux_poll_t const& current, uint64_t blockSize,
                                  CounterWidth width, LinuxDevicePollResult& result)
{
    // A sample older than the previous one (the clock was set back) is no interval.
    if (previous.time.GetTicks() == 0 || current.time <= previous.time)
        return DiskRatesOutcome::NoInterval;
    // Empty when the samples are too close together, so the divisions by seconds below are reached
    // only with a measured window.
    std::optional<double> const window = RateWindowSeconds(previous.time, current.time);
    if (!window)
        return DiskRatesOutcome::TooShort;
    double const seconds = *window;

    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t readSectorCount = 0;
    uint64_t writeSectorCount = 0;
    if (!IoGrowth(previous.read_ios, current.read_ios, width, reads) ||
        !IoGrowth(previous.write_ios, current.write_ios, width, writes) ||
        !SectorGrowth(previous.read_sectors, current.read_sectors, width, readSectorCount) ||
        !SectorGrowth(previous.write_sectors, current.write_sectors, width, writeSectorCount))
        return DiskRatesOutcome::CountersWentDown;
    double const r = static_cast<double>(reads);
    double const w = static_cast<double>(writes);
    double const readSectors = static_cast<double>(readSectorCount);
    double const writeSectors = static_cast<double>(writeSectorCount);
    // The cast keeps the difference modulo 2^32, so ticks going from 4294967000 to 200 count as
    // 496.
    double const readTicks = static_cast<uint32_t>(current.read_ticks - previous.read_ticks);
    double const writeTicks = static_cast<uint32_t>(current.write_ticks - previous.write_ticks);

    result._readIOPS = r / seconds;
    result._writeIOPS = w / seconds;
    result._readBlocksPS = 0.0;
    result._writeBlocksPS = 0.0;
    // With a block size of 0 both throughputs stay 0, which later makes DropEmptyDirection clear
    // the operations, sizes and latencies too.
    if (blockSize != 0) {
        if (reads > 0)
            result._readBlocksPS = readSectors / seconds;
        if (writes > 0)
            result._writeBlocksPS = writeSectors / seconds;
    }
    // The guards avoid dividing by zero in an idle direction. For 50 reads, 400 sectors and 100
    // ticks in 2 seconds: 25 reads per second, 200 sectors per second, 2 ticks and 8 sectors per
    // read.
    result._readLatency = reads > 0 ? readTicks / r : 0.0;
    result._avgReadSizeBlocks = reads > 0 ? readSectors / r : 0.0;
    result._writeLatency = writes > 0 ? writeTicks / w : 0.0;
    result._avgWriteSizeBlocks = writes > 0 ? writeSectors / w : 0.0;
    // Taken from the current sample alone, as the number in flight is a momentary level and not a
    // growing count.
    result._avgQueueDepth = r + w > 0.0 ? static_cast<double>(current.in_flight) : 0.0;
    DropEmptyDirection(result._readIOPS, result._readBlocksPS, result._avgReadSizeBlocks, result._readLatency);
    DropEmptyDirection(result._writeIOPS, result._writeBlocksPS, result._avgWriteSizeBlocks, result._writeLatency);
    // Must follow the two clearings: operations may have been counted above and then dropped, and
    // the depth goes with them.
    if (result._readIOPS == 0.0 && result._writeIOPS == 0.0)
        result._avgQueueDepth = 0.0;
    return DiskRatesOutcome::Rates;
}

} // namespace Qorva
