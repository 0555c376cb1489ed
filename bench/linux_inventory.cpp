// The installed-software inventory of a Linux host: build/bench/linux_inventory [--show]
// Prints "key value" lines: lookup_ns and lookup_allocs (10^6 stock-table lookups, half found),
// own_cpu_ms and child_cpu_ms (this host's package and process inventory: the collector's CPU
// and its commands'), tools_cpu_ms (dpkg-query -W plus ps -eo pid,comm,maj_flt,rss,time),
// ratio (own / tools), us_per_process_500 and us_per_process_5000 (recorded stage-2
// transcripts). --show prints this host's inventory instead, tab-separated.
#include <atomic>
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
#include "Core/Strings/StaticString.h"
#include "Support/CapturingTrace.h"
#include "Support/RecordedHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/SilentManager.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/Machine.h"

namespace {
std::atomic<long> allocations{0};
}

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

void Lookups()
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
}

double UsPerProcess(SilentManager& manager, int processes)
{
    TemporaryDirectory dir("linuxinventory");
    RecordedHostFolder recording(dir.Path());
    std::vector<std::string> ids;
    std::vector<std::optional<std::vector<std::string>>> batches(1);
    for (int i = 1; i <= processes; ++i) {
        ids.push_back(std::to_string(i));
        std::vector<std::string>& out = *(batches.back() ? &*batches.back() : &batches.back().emplace());
        char stat[256];
        std::snprintf(stat, sizeof stat,
                      "%d (proc%d) S 1 %d %d 0 -1 4194560 500 200 %d 3 %d %d 0 0 20 0 1 0 100 1000 50", i, i, i, i,
                      i % 13, i % 101, i % 37);
        out.insert(out.end(), {"PROCSTAT", stat, "PROCIO", "rchar: 1", "read_bytes: " + std::to_string(i * 512),
                               "write_bytes: " + std::to_string(i * 256), "cancelled_write_bytes: 0", "PROCSTATM",
                               "2000 " + std::to_string(i % 997) + " 10 1 0 100 0", "DONE"});
        if (i % 500 == 0 && i != processes)
            batches.emplace_back(std::vector<std::string>());
    }
    recording.Host("bench")
        .Command("getconf PAGESIZE", {"4096"})
        .Command("for f in $(ls /proc); do case $f in ''|*[!0-9]*) ;; *) echo $f; esac; done", ids)
        .Calls("re:for p in .*", batches);
    auto* host = new BenchHost(NeverNull<TargetManager>(&manager), dir.Path());
    manager.AddTarget(NeverNullTransfer<Target>(host));
    auto const start = Bench::Clock::now();
    host->GetVariant().GetInstalledApps();
    return Bench::Seconds(start) * 1e6 / processes;
}

double ToolsCpuMs()
{
    double const before = ChildrenCpuMs();
    if (std::system("dpkg-query -W > /dev/null 2>&1; ps -eo pid,comm,maj_flt,rss,time > /dev/null 2>&1") == -1)
        std::cerr << "tools did not run\n";
    return ChildrenCpuMs() - before;
}

} // namespace

int main(int argc, char** argv)
{
    bool const show = argc > 1 && std::strcmp(argv[1], "--show") == 0;
    // Before the manager starts its threads: only the lookups' own allocations count.
    if (!show)
        Lookups();
    ScopedStaticState state(LogLevelError);
    RegisterLinuxSysStats();
    SilentManager manager;
    if (!show) {
        std::cout << "us_per_process_500 " << UsPerProcess(manager, 500) << "\n";
        std::cout << "us_per_process_5000 " << UsPerProcess(manager, 5000) << "\n";
    }
    double const ownBefore = OwnCpuMs();
    double const childBefore = ChildrenCpuMs();
    auto* host = new BenchHost(NeverNull<TargetManager>(&manager), "");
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
    std::cout << "own_cpu_ms " << own << "\nchild_cpu_ms " << child << "\ntools_cpu_ms " << tools << "\nratio "
              << (tools > 0 ? own / tools : 0) << "\n";
    return 0;
}
