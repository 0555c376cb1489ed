// The installed-software inventory of a Linux host: build/bench/linux_inventory [--show]
// Prints "key value" lines: lookup_ns and lookup_allocs (10^6 stock-table lookups, half found),
// own_cpu_ms and child_cpu_ms (this host's package and process inventory: the collector's CPU
// and its commands'), tools_cpu_ms (dpkg-query -W plus ps -eo pid,comm,maj_flt,rss,time),
// speed (tools over own CPU time: higher is lighter), us_per_process_500 and us_per_process_5000
// (recorded stage-2 transcripts), then this host's process step side by side with ps in wall
// time: processes, process_step_ms (GetRunningProcesses), ps_ms (ps -e -o
// pid,comm,rss,maj_flt,time) and process_speed (ps_ms / process_step_ms; the aim is at least
// 0.05x, the step at most 20 times ps's time). --show prints this host's inventory
// instead, tab-separated. Exit status 1 when a recorded transcript's inventory kept fewer
// processes than each ranking's five, the process step failed or no stock-table row was found.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "BenchSupport.h"
#include "Collecting/Unix/Linux/LinuxAppFilter.h"
#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Collecting/Unix/Linux/LinuxVariant.h"
#include "Core/Strings/StaticString.h"
#include "Support/CapturingTrace.h"
#include "Support/MachineHost.h"
#include "Support/ProcessTranscript.h"
#include "Support/RecordedHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/SilentManager.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/Machine.h"

namespace {
std::atomic<long> allocations{0};
}

// Counting replacements of the global operators. Inlined into a caller, GCC takes their
// malloc/free pairing for a mismatch with the new-expression.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

using namespace Qorva;
using namespace Qorva::Test;

namespace {

class BenchHost : public RecordedHost
{
public:
    BenchHost(NeverNull<TargetManager> const& manager, std::string const& folder) : RecordedHost(manager, folder)
    {
        _machines.Add(Machine::Allocate(StaticString("linux"), String("bench")).Release());
        KeepAccessLog(false);
    }
    Machine& TheMachine() { return *_machines[0]; }
};

double CpuMs(timeval const& t)
{
    return t.tv_sec * 1000.0 + t.tv_usec / 1000.0;
}

double ChildrenCpuMs()
{
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return CpuMs(usage.ru_utime) + CpuMs(usage.ru_stime);
}

double OwnCpuMs()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return CpuMs(usage.ru_utime) + CpuMs(usage.ru_stime);
}

// False when no lookup found its row.
bool Lookups()
{
    std::vector<std::string> names;
    for (int i = 0; i < LinuxAppFilter::Count; i += 7) {
        names.emplace_back(LinuxAppFilter::Table[i].GetPtr());
        names.push_back(names.back() + "-custom");
    }
    std::vector<StaticString> views;
    for (std::string const& n : names)
        views.emplace_back(n.c_str());
    int constexpr Count = 1000000;
    long const before = allocations.load();
    auto const start = Bench::Clock::now();
    int found = 0;
    for (int i = 0; i < Count; ++i)
        found += LinuxAppFilter::Contains(views[static_cast<size_t>(i) % views.size()]) ? 1 : 0;
    double const seconds = Bench::Seconds(start);
    long const allocs = allocations.load() - before;
    std::cout << "lookup_ns " << seconds * 1e9 / Count << "\nlookup_allocs " << allocs << "\n";
    if (found == 0)
        std::cerr << "no row found\n";
    return found > 0;
}

// The microseconds per process of the inventory of a recorded transcript; negative (said) when
// it kept fewer than each ranking's five processes.
double UsPerProcess(SilentManager& manager, int processes)
{
    TemporaryDirectory dir("linuxinventory");
    RecordedHostFolder recording(dir.Path());
    ProcessTranscript(processes).Record(recording.Host("bench"));
    auto* host = new BenchHost(NeverNull<TargetManager>(&manager), dir.Path());
    manager.AddTarget(NeverNullTransfer<Target>(host));
    auto const start = Bench::Clock::now();
    host->GetVariant().GetInstalledApps();
    double const seconds = Bench::Seconds(start);
    int const kept = host->TheMachine()._RunningProcesses.Count();
    if (kept < ProcessTranscript::Rankings * 5) {
        std::cerr << "the inventory of " << processes << " recorded processes kept " << kept << " of "
                  << ProcessTranscript::Rankings * 5 << "\n";
        return -1;
    }
    return seconds * 1e6 / processes;
}

double ToolsCpuMs()
{
    double const before = ChildrenCpuMs();
    if (std::system("dpkg-query -W > /dev/null 2>&1; ps -eo pid,comm,maj_flt,rss,time > /dev/null 2>&1") == -1)
        std::cerr << "tools did not run\n";
    return ChildrenCpuMs() - before;
}

// Wall time of one run of ps listing what the process step reads.
double PsMs()
{
    auto const start = Bench::Clock::now();
    if (std::system("ps -e -o pid,comm,rss,maj_flt,time > /dev/null 2>&1") == -1)
        std::cerr << "ps did not run\n";
    return Bench::Seconds(start) * 1000.0;
}

// This host's process step against ps, best of three each, in one run; false when the step failed.
bool ProcessStepAgainstPs(SilentManager& manager)
{
    auto* host = new LocalMachineHost(NeverNull<TargetManager>(&manager));
    manager.AddTarget(NeverNullTransfer<Target>(host));
    auto& variant = dynamic_cast<LinuxVariant&>(host->GetVariant());
    double step = 0, ps = 0;
    bool ran = true;
    for (int round = 0; round < 3; ++round) {
        auto const start = Bench::Clock::now();
        if (!variant.GetRunningProcesses()) {
            std::cerr << "the process step failed\n";
            ran = false;
        }
        double const ms = Bench::Seconds(start) * 1000.0;
        step = round == 0 ? ms : std::min(step, ms);
        double const psMs = PsMs();
        ps = round == 0 ? psMs : std::min(ps, psMs);
    }
    int processes = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc"))
        processes += std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0])) ? 1 : 0;
    std::cout << "processes " << processes << "\nprocess_step_ms " << step << "\nps_ms " << ps << std::endl;
    Bench::PrintSpeedAgainst("process_speed", step, ps, "ps -e -o pid,comm,rss,maj_flt,time");
    return ran;
}

} // namespace

int main(int argc, char** argv)
{
    bool const show = argc > 1 && std::strcmp(argv[1], "--show") == 0;
    // Before the manager starts its threads: only the lookups' own allocations count.
    bool complete = show || Lookups();
    ScopedStaticState state(LogLevelError);
    RegisterLinuxSysStats();
    StopsWorkersFirst<SilentManager> manager;
    if (!show)
        for (int processes : {500, 5000}) {
            double const perProcess = UsPerProcess(manager, processes);
            complete = complete && perProcess >= 0;
            std::cout << "us_per_process_" << processes << " " << perProcess << "\n";
        }
    double const ownBefore = OwnCpuMs();
    double const childBefore = ChildrenCpuMs();
    auto* host = new LocalMachineHost(NeverNull<TargetManager>(&manager));
    manager.AddTarget(NeverNullTransfer<Target>(host));
    host->GetVariant().GetInstalledApps();
    double const own = OwnCpuMs() - ownBefore;
    double const child = ChildrenCpuMs() - childBefore;
    Machine& machine = host->TheMachine();
    if (show) {
        for (App* app : machine._InstalledApps)
            std::cout << "app\t" << Text(app->_Name) << "\t" << Text(app->_Version) << "\n";
        for (RunningProcess* p : machine._RunningProcesses)
            std::cout << "process\t" << Text(p->_Name) << "\tcpu=" << p->_CpuPercentage << "\tmem=" << p->_Memory
                      << "\tr=" << p->_ReadBytes << "\tw=" << p->_WriteBytes << "\tpf=" << p->_PageFaults << "\n";
        for (CustomKeyValue* value : machine._CustomValues)
            std::cout << "custom\t" << Text(value->GetName()) << "\t" << Text(value->GetValue()) << "\n";
        return 0;
    }
    double const tools = ToolsCpuMs();
    std::cout << "own_cpu_ms " << own << "\nchild_cpu_ms " << child << "\ntools_cpu_ms " << tools << std::endl;
    Bench::PrintSpeedAgainst("speed", own, tools, "dpkg-query -W; ps -eo pid,comm,maj_flt,rss,time");
    complete = ProcessStepAgainstPs(manager) && complete;
    return complete ? 0 : 1;
}
