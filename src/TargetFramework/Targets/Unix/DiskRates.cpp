#include "TargetFramework/Targets/Unix/DiskRates.h"

#include "Core/Time/TimeSpan.h"
#include "TargetFramework/Messaging/PollResults.h"

namespace Qorva {

namespace {

constexpr double TicksPerSecond = 10000000.0;

// Zeroes one direction whose operations or throughput came out 0.
void DropEmptyDirection(double& iops, double& blocksPerSecond, double& size, double& latency)
{
    if (iops != 0.0 && blocksPerSecond != 0.0)
        return;
    iops = 0.0;
    blocksPerSecond = 0.0;
    size = 0.0;
    latency = 0.0;
}

} // namespace

bool ComputeDiskRates(linux_poll_t const& previous, linux_poll_t const& current, uint64_t blockSize,
                      LinuxDevicePollResult& result)
{
    // Signed: a sample older than the previous one (the clock was set back) is no interval.
    int64_t const elapsedTicks =
        static_cast<int64_t>(current.time.GetTicks()) - static_cast<int64_t>(previous.time.GetTicks());
    if (elapsedTicks <= 0)
        return false;
    double const seconds = static_cast<double>(elapsedTicks) / TicksPerSecond;

    uint32_t const reads = current.read_ios - previous.read_ios;
    uint32_t const writes = current.write_ios - previous.write_ios;
    double const r = reads;
    double const w = writes;
    double const readSectors = static_cast<double>(current.read_sectors - previous.read_sectors);
    double const writeSectors = static_cast<double>(current.write_sectors - previous.write_sectors);
    double const readTicks = static_cast<uint32_t>(current.read_ticks - previous.read_ticks);
    double const writeTicks = static_cast<uint32_t>(current.write_ticks - previous.write_ticks);

    result._readIOPS = r / seconds;
    result._writeIOPS = w / seconds;
    result._readBlocksPS = 0.0;
    result._writeBlocksPS = 0.0;
    if (blockSize != 0) {
        if (reads > 0)
            result._readBlocksPS = readSectors / seconds;
        if (writes > 0)
            result._writeBlocksPS = writeSectors / seconds;
    }
    result._readLatency = reads > 0 ? readTicks / r : 0.0;
    result._avgReadSizeBlocks = reads > 0 ? readSectors / r : 0.0;
    result._writeLatency = writes > 0 ? writeTicks / w : 0.0;
    result._avgWriteSizeBlocks = writes > 0 ? writeSectors / w : 0.0;
    result._avgQueueDepth = r + w > 0.0 ? static_cast<double>(current.in_flight) : 0.0;
    DropEmptyDirection(result._readIOPS, result._readBlocksPS, result._avgReadSizeBlocks, result._readLatency);
    DropEmptyDirection(result._writeIOPS, result._writeBlocksPS, result._avgWriteSizeBlocks, result._writeLatency);
    if (result._readIOPS == 0.0 && result._writeIOPS == 0.0)
        result._avgQueueDepth = 0.0;
    return true;
}

} // namespace Qorva
