// linux_net_poll [--interfaces N] [--polls P] [--show S K]
//   In a network namespace of its own with N ifb interfaces eth0... (default 256; needs root),
//   runs the discovery's interface step once and the poll's interface step P times (default
//   2,000), and prints "key value" lines: own_cpu_us_per_poll (this process),
//   child_cpu_us_per_poll (of the processes it starts), commands_per_poll, then
//   sadc_cpu_us_per_sample (CPU of "sadc 1 11 FILE" less that of "sadc 1 1 FILE", / 10, in the
//   same namespace), speed (sadc's CPU per sample over ours and our children's per poll: higher
//   is lighter; both n/a when a busy machine's noise hides sadc's cost), rss_kb_start (at poll
//   100) and rss_kb_end. Exit status 1 when the discovery found fewer interfaces, a poll after
//   the first gave fewer results than there are interfaces, or sadc could not run; no figure
//   of time fails the run.
//   --show S K runs instead, in the current namespace, the discovery's interface step and K
//   polls S seconds apart, tab-separated: "nic NAME speed=", "custom NAME VALUE",
//   "classes 1g= 10g= 100m=", then "rate NAME interval= rx= tx=" per result.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Time/TimeSpan.h"
#include "Support/MachineHost.h"
#include "Support/NetNamespace.h"
#include "Support/Subprocess.h"
#include "TargetBench.h"
#include "TargetFramework/DataObjects/CustomKeyValue.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/PollResults.h"

using namespace Qorva;

namespace {

// This machine through the live recorded host (its command log counts the commands), with the
// Linux back-end past its sudo step: root runs commands as they are, anyone else without sudo.
struct Host
{
    Host() : target(NeverNull<TargetManager>(&manager), ""), backEnd(NeverNull<UnixTarget>(&target))
    {
        machine = &target.AddMachine();
        target._shellUser.Copy(String(geteuid() == 0 ? "root" : "bench"));
        backEnd.SudoStep();
    }
    // One poll; the results are dropped with the returned object.
    std::unique_ptr<PollResults> Poll(int sequence, DateTime time)
    {
        std::unique_ptr<PollResults> results(new PollResults(NeverNull<Target>(&target)));
        // The reads stand at the poll's tick, as the target's own fetch stamps them.
        target.readClock = [time] { return time; };
        backEnd.Fetch(NeverNull<PollResults>(results.get()), sequence, time);
        return results;
    }

    StopsWorkersFirst<Bench::BenchManager> manager;
    Test::MachineHost target;
    LinuxSysStats backEnd;
    Machine* machine;
};



std::string Text(IString const& text)
{
    return text.GetPtr() != nullptr ? std::string(text.GetPtr(), static_cast<size_t>(text.GetLength())) : "";
}

int Show(int seconds, int polls)
{
    Host host;
    host.backEnd.GetNetworkInterfaces();
    Machine const& machine = *host.machine;
    for (int i = 0; i < machine._NetworkInterfaces.Count(); ++i)
        std::printf("nic\t%s\tspeed=%llu\n", Text(machine._NetworkInterfaces[i]->_InternalName).c_str(),
                    static_cast<unsigned long long>(machine._NetworkInterfaces[i]->_Speed));
    for (int i = 0; i < machine._CustomValues.Count(); ++i)
        std::printf("custom\t%s\t%s\n", Text(machine._CustomValues[i]->GetName()).c_str(),
                    Text(machine._CustomValues[i]->GetValue()).c_str());
    std::printf("classes\t1g=%d\t10g=%d\t100m=%d\n", machine._Net1Gb, machine._Net10Gb, machine._Net100Mb);
    host.Poll(0, DateTime::UtcNow());
    for (int i = 1; i <= polls; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        DateTime const now = DateTime::UtcNow();
        std::unique_ptr<PollResults> results = host.Poll(i, now);
        for (int r = 0; r < results->_interfaceResults.Count(); ++r) {
            NetworkInterfaceResult const& result = *results->_interfaceResults[r];
            std::printf("rate\t%s\tinterval=%.3f\trx=%.3f\ttx=%.3f\n", Text(result._interface->_InternalName).c_str(),
                        TimeSpan(result._time, now).TotalSeconds(), result._receivedKBsec, result._sentKBsec);
        }
        std::fflush(stdout);
    }
    return 0;
}

int Run(int interfaces, int polls)
{
    std::string batch;
    for (int i = 0; i < interfaces; ++i)
        batch += "link add eth" + std::to_string(i) + " type ifb\n";
    std::string const batchFile =
        (std::filesystem::temp_directory_path() / ("linux_net_poll." + std::to_string(getpid()))).string();
    {
        std::FILE* file = std::fopen(batchFile.c_str(), "w");
        if (file == nullptr)
            return 1;
        std::fputs(batch.c_str(), file);
        std::fclose(file);
    }
    Test::RunShell("ip -batch " + Test::ShellWord(batchFile) + " && ip link set lo up");
    std::filesystem::remove(batchFile);

    double ownPerPoll = 0;
    double childPerPoll = 0;
    size_t commands = 0;
    long rssStart = 0;
    long rssEnd = 0;
    {
        Host host;
        host.backEnd.GetNetworkInterfaces();
        if (host.machine->_NetworkInterfaces.Count() != interfaces) {
            std::fprintf(stderr, "discovery found %d interfaces of %d\n", host.machine->_NetworkInterfaces.Count(),
                         interfaces);
            return 1;
        }
        DateTime time(637134336000000000ULL, false);
        host.target.ClearAccessLog();
        host.Poll(0, time);
        commands = host.target.CommandLog().size();
        host.target.KeepAccessLog(false);
        double const ownStart = Bench::CpuMicroseconds();
        double const childStart = Bench::ChildCpuMicroseconds();
        for (int i = 1; i < polls; ++i) {
            time.AddSeconds(120);
            int const results = host.Poll(i, time)->_interfaceResults.Count();
            // Each poll after the first (which takes the baselines) gives every interface's.
            if (results < interfaces) {
                std::fprintf(stderr, "poll %d gave %d interface results of %d\n", i + 1, results, interfaces);
                return 1;
            }
            if (i == 100)
                rssStart = Bench::ResidentKilobytes();
        }
        int const measured = polls > 1 ? polls - 1 : 1;
        ownPerPoll = (Bench::CpuMicroseconds() - ownStart) / measured;
        childPerPoll = (Bench::ChildCpuMicroseconds() - childStart) / measured;
        rssEnd = Bench::ResidentKilobytes();
    }
    std::printf("own_cpu_us_per_poll %.3f\n", ownPerPoll);
    std::printf("child_cpu_us_per_poll %.3f\n", childPerPoll);
    std::printf("commands_per_poll %zu\n", commands);

    bool const sadcRan = Bench::PrintSadcAgainst("linux_net_poll", ownPerPoll + childPerPoll);
    std::printf("rss_kb_start %ld\n", rssStart);
    std::printf("rss_kb_end %ld\n", rssEnd);
    return sadcRan ? 0 : 1;
}

int Usage()
{
    std::cerr << "usage: linux_net_poll [--interfaces N] [--polls P] [--show S K]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int interfaces = 256;
    int polls = 2000;
    int showSeconds = -1;
    int showPolls = 0;
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        if (argument == "--interfaces" && i + 1 < argc)
            interfaces = std::atoi(argv[++i]);
        else if (argument == "--polls" && i + 1 < argc)
            polls = std::atoi(argv[++i]);
        else if (argument == "--show" && i + 2 < argc) {
            showSeconds = std::atoi(argv[++i]);
            showPolls = std::atoi(argv[++i]);
        } else
            return Usage();
    }
    if (polls < 1 || interfaces < 0 || (showSeconds < 0 && showPolls != 0))
        return Usage();
    // Before any thread: the namespace is the process's own only when nothing runs yet.
    if (showSeconds < 0) {
        std::string const failure = Test::EnterOwnNetworkNamespace();
        if (!failure.empty()) {
            std::cerr << failure << "\n";
            return 1;
        }
    }

    Shared<ITrace> logger(new VoidTrace(LogLevelError, true));
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, Shared<OstivMetaTag>(), String("linux_net_poll"), String(""), String("")));
    int status = 1;
    try {
        status = showSeconds >= 0 ? Show(showSeconds, showPolls) : Run(interfaces, polls);
    } catch (std::exception const& error) {
        std::cerr << error.what() << "\n";
    }
    state.reset();
    Context::SetStaticState(Shared<StaticState>());
    return status;
}
