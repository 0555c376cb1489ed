// unix_poll --disks N --polls P
//   One Unix host target (the local host with a scripted back-end) with N disks, polled P times
//   120 s apart in poll time through the manager's pool and main-thread queue; its reads are
//   stamped with the poll time, the discovery's baselines a poll period before the first poll.
//   Prints "results R" (disk results, N x P: the first poll measures from the baselines),
//   "cpu_us_per_disk_poll X" (process CPU time of the
//   polls per disk and poll), "rss_kb_warm A" (resident set at poll 100) and "rss_kb_end B".
//   Exit status 1 when the polls gave fewer than N x P disk results.
// unix_poll --compare
//   Reads lines "blocksize seconds" followed by the seven counters of a disk sample (reads,
//   read sectors, read ticks, writes, written sectors, write ticks, in flight), previous then
//   current, as two polls of one disk; prints "none" or the nine rates per line (read and write
//   IOPS, blocks per second, latencies, sizes, then queue depth; six decimals).
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "BenchSupport.h"
#include "Collecting/Unix/Linux/LocalLinux.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Support/ScriptedUnixVariant.h"
#include "TargetBench.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/DiskRates.h"

using namespace Qorva;

namespace {

constexpr uint64_t PollStart = 637134336000000000ULL;
constexpr int64_t TicksPerSecond = 10000000;

// Counts the disk results the main thread receives.
class CountingManager : public Bench::BenchManager
{
public:
    void OnDevicePollResultReceived(NeverNull<PollResults> const& message) override
    {
        results += message->_deviceResults.Count();
        if (message->_machineResults.Count() > 0)
            lastPollTicks = message->_machineResults[0]->_time.GetTicks();
    }
    long long results = 0;
    // The poll time of the newest result (the machine result carries it).
    uint64_t lastPollTicks = 0;
};

int Poll(int disks, int polls)
{
    Test::UnixScript script;
    script.recordCalls = false;
    script.takesBaselines = true;
    for (int i = 0; i < disks; ++i)
        script.disks.push_back({"disk" + std::to_string(i), 1000, 0, 1000});
    script.counters = [](int disk, int poll) {
        linux_poll_t sample;
        uint64_t const step = static_cast<uint64_t>(poll) * static_cast<uint64_t>(disk + 1);
        sample.read_ios = static_cast<uint32_t>(step * 120);
        sample.read_sectors = step * 960;
        sample.read_ticks = static_cast<uint32_t>(step * 600);
        sample.write_ios = static_cast<uint32_t>(step * 60);
        sample.write_sectors = step * 480;
        sample.write_ticks = static_cast<uint32_t>(step * 120);
        sample.in_flight = static_cast<uint32_t>(disk % 4);
        return sample;
    };
    Test::ScriptedUnixVariant::Install(&script, {UnixVariantKind::Linux});
    long warm = -1;
    long long results = 0;
    double cpuMicroseconds = 0.0;
    // The polls come microseconds apart in real time: stamped by the real clock they would be too
    // close to measure anything. The reads move with the poll clock instead, as a host's would;
    // the pool thread reads what the main thread set before the fetch.
    std::atomic<uint64_t> readTicks{PollStart - 120 * TicksPerSecond};
    {
        StopsWorkersFirst<CountingManager> manager;
        auto* target = new LocalLinux(NeverNull<TargetManager>(&manager));
        target->readClock = [&readTicks] { return DateTime(readTicks.load(), false); };
        manager.AddTarget(NeverNullTransfer<Target>(target));
        target->BeginAuthenticate(CanBeNull<Credentials>());
        while (target->GetStatus() != UnixTarget::StatusReady && target->GetStatus() != UnixTarget::StatusError)
            manager.WaitAndPump(100);
        if (target->GetStatus() != UnixTarget::StatusReady) {
            std::cerr << "unix_poll: the discovery failed\n";
            return 1;
        }
        double const cpuStart = Bench::CpuMicroseconds();
        for (int poll = 0; poll < polls; ++poll) {
            DateTime time(PollStart + static_cast<uint64_t>(poll) * 120 * TicksPerSecond, false);
            readTicks.store(time.GetTicks());
            target->BeginFetch(time);
            // A fetch job that finds the previous poll's job still finishing ends at once; the
            // poll clock would ask again at its next tick, and so does this loop. A poll fetched
            // twice gives no disk results the second time (no interval).
            while (manager.lastPollTicks < time.GetTicks())
                if (!manager.WaitAndPump(50) && manager.lastPollTicks < time.GetTicks())
                    target->BeginFetch(time);
            if (poll + 1 == 100)
                warm = Bench::ResidentKilobytes();
        }
        cpuMicroseconds = Bench::CpuMicroseconds() - cpuStart;
        results = manager.results;
    }
    Test::ScriptedUnixVariant::Install(nullptr, {UnixVariantKind::Linux});
    double const diskPolls = static_cast<double>(disks) * polls;
    std::printf("results %lld\n", results);
    std::printf("cpu_us_per_disk_poll %.3f\n", diskPolls > 0 ? cpuMicroseconds / diskPolls : 0.0);
    std::printf("rss_kb_warm %ld\n", warm < 0 ? Bench::ResidentKilobytes() : warm);
    std::printf("rss_kb_end %ld\n", Bench::ResidentKilobytes());
    long long const expected = static_cast<long long>(disks) * polls;
    if (results < expected) {
        std::cerr << "unix_poll: " << polls << " polls of " << disks << " disks gave " << results
                  << " disk results, not " << expected << "\n";
        return 1;
    }
    return 0;
}

bool ReadSample(std::istringstream& in, linux_poll_t& sample)
{
    unsigned long long values[7];
    for (unsigned long long& value : values)
        if (!(in >> value))
            return false;
    sample.read_ios = static_cast<uint32_t>(values[0]);
    sample.read_sectors = values[1];
    sample.read_ticks = static_cast<uint32_t>(values[2]);
    sample.write_ios = static_cast<uint32_t>(values[3]);
    sample.write_sectors = values[4];
    sample.write_ticks = static_cast<uint32_t>(values[5]);
    sample.in_flight = static_cast<uint32_t>(values[6]);
    return true;
}

int Compare()
{
    // A disk result needs a device, and a device a target and a machine.
    StopsWorkersFirst<Bench::BenchManager> manager;
    Test::UnixScript script;
    Test::ScriptedUnixVariant::Install(&script, {UnixVariantKind::Linux});
    auto* target = new LocalLinux(NeverNull<TargetManager>(&manager));
    manager.AddTarget(NeverNullTransfer<Target>(target));
    std::unique_ptr<Machine> machine(Machine::Allocate(String("linux"), String("compare")).Release());
    Device device(NeverNull<Target>(target), NeverNull<Machine>(machine.get()), String("sda"));
    std::string line;
    int status = 0;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        unsigned long long blockSize = 0;
        double seconds = 0.0;
        linux_poll_t previous;
        linux_poll_t current;
        if (!(in >> blockSize >> seconds) || !ReadSample(in, previous) || !ReadSample(in, current)) {
            std::cerr << "unix_poll: cannot read: " << line << "\n";
            status = 1;
            continue;
        }
        previous.time = DateTime(PollStart, false);
        current.time = DateTime(PollStart + static_cast<uint64_t>(std::llround(seconds * TicksPerSecond)), false);
        LinuxDevicePollResult result(NeverNull<Device>(&device), 0, current.time);
        if (ComputeDiskRates(previous, current, blockSize, CounterWidth::Bits32, result) != DiskRatesOutcome::Rates) {
            std::printf("none\n");
            continue;
        }
        std::printf("%.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", result._readIOPS, result._writeIOPS,
                    result._readBlocksPS, result._writeBlocksPS, result._readLatency, result._writeLatency,
                    result._avgReadSizeBlocks, result._avgWriteSizeBlocks, result._avgQueueDepth);
    }
    Test::ScriptedUnixVariant::Install(nullptr, {UnixVariantKind::Linux});
    return status;
}

int Usage()
{
    std::cerr << "usage: unix_poll --disks N --polls P | unix_poll --compare\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int disks = -1;
    int polls = -1;
    bool compare = false;
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        if (argument == "--compare")
            compare = true;
        else if (argument == "--disks" && i + 1 < argc)
            disks = std::atoi(argv[++i]);
        else if (argument == "--polls" && i + 1 < argc)
            polls = std::atoi(argv[++i]);
        else
            return Usage();
    }
    if (!compare && (disks < 0 || polls < 0))
        return Usage();

    Shared<ITrace> logger(new VoidTrace(LogLevelError, true));
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, Shared<OstivMetaTag>(), String("unix_poll"), String(""), String("")));
    int const status = compare ? Compare() : Poll(disks, polls);
    state.reset();
    Context::SetStaticState(Shared<StaticState>());
    return status;
}
