// linux_disk_poll [--polls N] [--iostat-samples K]
//   Polls the stat file of every /sys/block entry of this machine as the local target's disks
//   do (LinuxSysStats::Fetch, each poll's results built and dropped), N times (default 20000);
//   then runs "iostat -dx 1 K" (default 10) and "iostat -dx 1 1" and takes their CPU time
//   difference per extra sample. Both costs are per /sys/block entry. One line:
//   "disks= polls= us_per_poll_disk= iostat_us_per_sample_disk= rss_kb_1k= rss_kb_end=", then
//   "speed Nx `iostat -dx`" (iostat's CPU per sample over ours per poll: higher is lighter).
//   Exit status 1 when a poll after the first (which takes the baselines) gave fewer results
//   than there are disks.
// linux_disk_poll --rates S STAT...
//   Two polls S seconds apart of the given stat files (a disk named by its file's folder); one
//   tab-separated line each: "rate NAME interval=E ri= wi= rbps= wbps= rz= wz= rl= wl= qd=".
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Collecting/Unix/Linux/LinuxSysStatsDisk.h"
#include "Collecting/Unix/Linux/LocalLinux.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "TargetBench.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/PollResults.h"

using namespace Qorva;

namespace {

// The local host past its discovery: a machine and the given disks.
class BenchHost : public LocalLinux
{
public:
    explicit BenchHost(NeverNull<TargetManager> const& manager) : LocalLinux(manager)
    {
        Initialize();
        _machines.Add(Machine::Allocate(String("linux"), _hostName).Release());
    }
    void AddStatDisk(std::string const& name, std::string const& statPath)
    {
        auto* disk = new LinuxSysStatsDisk(NeverNull<UnixTarget>(this), String(name), String(statPath));
        disk->device._blockSize = 512;
        RegisterDisk(NeverNullTransfer<UnixDisk>(disk));
    }
};

// One poll; the disk results stay with the caller.
std::unique_ptr<PollResults> PollOnce(BenchHost& host, LinuxSysStats& backEnd, int sequence, DateTime time)
{
    std::unique_ptr<PollResults> results(new PollResults(NeverNull<Target>(&host)));
    // The reads stand at the poll's tick, as the target's own fetch stamps them.
    host.readClock = [time] { return time; };
    backEnd.Fetch(NeverNull<PollResults>(results.get()), sequence, time);
    return results;
}


// The CPU time of one iostat run; negative when it cannot run.
double IostatCpu(int samples)
{
    double const before = Bench::ChildCpuMicroseconds();
    std::string const command = "iostat -dx 1 " + std::to_string(samples) + " > /dev/null";
    if (std::system(command.c_str()) != 0)
        return -1.0;
    return Bench::ChildCpuMicroseconds() - before;
}

int Measure(int polls, int iostatSamples)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator("/sys/block"))
        names.push_back(entry.path().filename().string());
    StopsWorkersFirst<Bench::BenchManager> manager;
    auto* host = new BenchHost(NeverNull<TargetManager>(&manager));
    manager.AddTarget(NeverNullTransfer<Target>(host));
    for (std::string const& name : names)
        host->AddStatDisk(name, "/sys/block/" + name + "/stat");
    LinuxSysStats backEnd{NeverNull<UnixTarget>(host)};

    DateTime time(637134336000000000ULL, false);
    long rss1k = -1;
    // The first poll short of a result for every disk, and what it gave.
    int shortPoll = -1;
    int shortResults = 0;
    double const start = Bench::CpuMicroseconds();
    for (int poll = 0; poll < polls; ++poll) {
        time.AddSeconds(1);
        int const results = PollOnce(*host, backEnd, poll, time)->_deviceResults.Count();
        if (poll > 0 && shortPoll < 0 && results < static_cast<int>(names.size())) {
            shortPoll = poll;
            shortResults = results;
        }
        if (poll + 1 == 1000)
            rss1k = Bench::ResidentKilobytes();
    }
    double const cpu = Bench::CpuMicroseconds() - start;
    long const rssEnd = Bench::ResidentKilobytes();

    double const many = IostatCpu(iostatSamples);
    double const one = IostatCpu(1);
    if (many < 0 || one < 0) {
        std::cerr << "iostat cannot run (sysstat is installed by scripts/install-deps)\n";
        return 1;
    }
    double const disks = static_cast<double>(names.size());
    double const perPollDisk = cpu / polls / disks;
    double const perSampleDisk = (many - one) / (iostatSamples - 1) / disks;
    std::printf("disks=%zu polls=%d us_per_poll_disk=%.3f iostat_us_per_sample_disk=%.3f rss_kb_1k=%ld "
                "rss_kb_end=%ld\n",
                names.size(), polls, perPollDisk, perSampleDisk, rss1k, rssEnd);
    Bench::PrintSpeedAgainst("speed", perPollDisk, perSampleDisk, "iostat -dx");
    if (shortPoll >= 0) {
        std::cerr << "linux_disk_poll: poll " << shortPoll + 1 << " gave " << shortResults << " results for "
                  << names.size() << " disks\n";
        return 1;
    }
    return 0;
}

int Rates(double seconds, std::vector<std::string> const& statFiles)
{
    StopsWorkersFirst<Bench::BenchManager> manager;
    auto* host = new BenchHost(NeverNull<TargetManager>(&manager));
    manager.AddTarget(NeverNullTransfer<Target>(host));
    for (std::string const& file : statFiles)
        host->AddStatDisk(std::filesystem::path(file).parent_path().filename().string(), file);
    LinuxSysStats backEnd{NeverNull<UnixTarget>(host)};
    DateTime first = DateTime::UtcNow();
    PollOnce(*host, backEnd, 0, first);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    DateTime second = DateTime::UtcNow();
    std::unique_ptr<PollResults> results = PollOnce(*host, backEnd, 1, second);
    double const interval = static_cast<double>(second.GetTicks() - first.GetTicks()) / 1e7;
    for (DevicePollResult* result : results->_deviceResults) {
        auto const& r = *static_cast<LinuxDevicePollResult*>(result);
        std::string name;
        for (int i = 0; i < host->_disks.Count(); ++i)
            if (&host->_disks[i]->device == &result->GetDevice())
                name = std::string(host->_disks[i]->name.GetPtr(), host->_disks[i]->name.GetLength());
        std::printf("rate\t%s\tinterval=%.3f\tri=%.3f\twi=%.3f\trbps=%.3f\twbps=%.3f\trz=%.3f\twz=%.3f\trl=%.3f\twl=%."
                    "3f\tqd=%.3f\n",
                    name.c_str(), interval, r._readIOPS, r._writeIOPS, r._readBlocksPS, r._writeBlocksPS,
                    r._avgReadSizeBlocks, r._avgWriteSizeBlocks, r._readLatency, r._writeLatency, r._avgQueueDepth);
    }
    return 0;
}

int Usage()
{
    std::cerr << "usage: linux_disk_poll [--polls N] [--iostat-samples K] | linux_disk_poll --rates S STAT...\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int polls = 20000;
    int iostatSamples = 10;
    double rateSeconds = -1.0;
    std::vector<std::string> statFiles;
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        if (argument == "--polls" && i + 1 < argc)
            polls = std::atoi(argv[++i]);
        else if (argument == "--iostat-samples" && i + 1 < argc)
            iostatSamples = std::atoi(argv[++i]);
        else if (argument == "--rates" && i + 1 < argc) {
            rateSeconds = std::atof(argv[++i]);
            while (i + 1 < argc)
                statFiles.emplace_back(argv[++i]);
        } else
            return Usage();
    }
    if (polls < 1 || iostatSamples < 2 || (rateSeconds >= 0 && statFiles.empty()))
        return Usage();

    Shared<ITrace> logger(new VoidTrace(LogLevelError, true));
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, Shared<OstivMetaTag>(), String("linux_disk_poll"), String(""), String("")));
    int const status = rateSeconds >= 0 ? Rates(rateSeconds, statFiles) : Measure(polls, iostatSamples);
    state.reset();
    Context::SetStaticState(Shared<StaticState>());
    return status;
}
