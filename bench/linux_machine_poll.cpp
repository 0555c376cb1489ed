// linux_machine_poll [--polls N] [--stat FILE] [--show S K]
//   Polls this machine's CPU, memory and page-fault counters N times (10,000) back to back,
//   through the local host target's file readers, and prints "key value" lines: poll_cpu_us
//   (CPU time per poll), commands_per_poll, rss_kb_start (at poll 100), rss_kb_end, cpu_lines
//   (CPU lines of the stat file), poll_cpu_us_per_cpu_line, then sadc_cpu_us_per_sample (the
//   CPU time of "sadc 1 11 FILE" less that of "sadc 1 1 FILE", / 10) and speed (sadc's CPU per
//   sample over ours per poll: higher is lighter, the time ratio beside it; both n/a when a busy
//   machine's noise hides sadc's cost).
//   --stat FILE polls instead a recorded host whose /proc/stat is FILE's (meminfo and vmstat
//   copies of this machine's), its CPU counters grown by two minutes' worth before each poll (the
//   bench's rewrite of the file is not counted in poll_cpu_us), so that every poll after the
//   first measures every figure. The test run polls this machine's own stat file so.
//   Exit status 1 when a poll after the first (which takes the baselines) left a figure unread:
//   with --stat any; live, the free memory or the page faults (polls microseconds apart find the
//   CPU counters of the live file ungrown, and leave the CPU share out as they should), or when
//   sadc cannot run; no figure of time fails the run.
//   --show S K prints instead the inventory line "machine sockets= cores= ghz= memkb= domain=
//   model=" and K samples S seconds apart, "sample cpu= max= sc= freekb= pfs=", tab-separated.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "Collecting/Unix/Linux/LinuxCpuInventory.h"
#include "Collecting/Unix/Linux/LinuxMachinePoll.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Strings/FixedString.h"
#include "Support/MachineHost.h"
#include "Support/NoSudo.h"
#include "Support/RecordedHostFolder.h"
#include "TargetBench.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/PollResults.h"

using namespace Qorva;

namespace {

struct Host
{
    explicit Host(std::string const& folder) : target(NeverNull<TargetManager>(&manager), folder)
    {
        machine = &target.AddMachine();
    }
    LinuxHostContext Context() { return LinuxHostContext{target, sudo, isXenHost, xenTotalMemoryMB, xenCpuCount}; }
    MachinePollResult Poll()
    {
        PollResults results{NeverNull<Target>(&target)};
        results._machineResults.Add(new MachinePollResult(NeverNull<Machine>(machine)));
        LinuxHostContext context = Context();
        // Each poll's reads two minutes after the last, as the poll clock runs them.
        readTime.AddSeconds(120);
        target.readClock = [time = readTime] { return time; };
        FetchLinuxMachinePoll(context, results, DateTime::Now());
        // A copy, with the marks of the figures that were not read.
        return *results._machineResults[0];
    }

    StopsWorkersFirst<Bench::BenchManager> manager;
    Test::MachineHost target;
    DateTime readTime = DateTime::UtcNow();
    Machine* machine;
    Test::NoSudo sudo;
    bool isXenHost = false;
    uint64_t xenTotalMemoryMB = 0;
    int32_t xenCpuCount = 0;
};

int CpuLines(std::string const& path)
{
    std::ifstream stat(path);
    std::string line;
    int lines = 0;
    while (std::getline(stat, line) && line.rfind("cpu", 0) == 0)
        ++lines;
    return lines;
}

std::string Text(IString const& text)
{
    return std::string(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

int Show(int seconds, int samples)
{
    Host host("");
    LinuxHostContext context = host.Context();
    GetLinuxDomain(context);
    GetLinuxCpuInfo(context);
    GetLinuxMemoryInfo(context);
    Machine const& machine = *host.machine;
    uint32_t const cores = machine._Cpus.Count() > 0 ? machine._Cpus[0]->_Cores : 0;
    double const ghz = machine._Cpus.Count() > 0 ? machine._Cpus[0]->_ClockGHz : 0.0;
    std::string const model = machine._Cpus.Count() > 0 ? Text(machine._Cpus[0]->_Description) : "";
    std::printf("machine\tsockets=%d\tcores=%u\tghz=%.3f\tmemkb=%.0f\tdomain=%s\tmodel=%s\n", machine._Cpus.Count(),
                cores, ghz, machine._PhysicalMemoryKB, Text(machine.GetDomain()).c_str(), model.c_str());
    host.Poll();
    for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        MachinePollResult const sample = host.Poll();
        std::printf("sample\tcpu=%.1f\tmax=%.1f\tsc=%u\tfreekb=%llu\tpfs=%u\n", sample._cpu, sample._maxCpu,
                    sample._saturatedCores, static_cast<unsigned long long>(sample._freeMemoryKB), sample._pageFaults);
        std::fflush(stdout);
    }
    return 0;
}

std::string Copy(std::string const& from)
{
    std::ifstream in(from);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A recorded host whose /proc/stat is a stat file whose CPU counters grow at every poll, and whose
// meminfo and vmstat are this machine's.
class RecordedStat
{
public:
    explicit RecordedStat(std::string const& statFile)
        : _folder((std::filesystem::temp_directory_path() / ("linux_machine_poll." + std::to_string(getpid())))
                      .string())
    {
        std::istringstream text(Copy(statFile));
        for (std::string line; std::getline(text, line);) {
            _lines.push_back(line);
            _cores += line.size() > 3 && line.rfind("cpu", 0) == 0 && line[3] != ' ' ? 1 : 0;
        }
        Test::RecordedHostFolder(_folder)
            .Host("bench")
            .File("/proc/meminfo", Copy("/proc/meminfo"))
            .File("/proc/vmstat", Copy("/proc/vmstat"));
        Grow(0);
    }
    ~RecordedStat() { std::filesystem::remove_all(_folder); }
    RecordedStat(RecordedStat const&) = delete;
    RecordedStat& operator=(RecordedStat const&) = delete;

    std::string const& Folder() const { return _folder; }

    // The file as the `poll`-th poll finds it: two minutes later for each poll, every core half
    // busy (its user and idle jiffies up by 6,000 each at 100 a second; the total line by as many
    // for every core).
    void Grow(int poll)
    {
        std::ofstream out(_folder + "/root/proc/stat", std::ios::trunc);
        for (std::string const& line : _lines) {
            if (line.rfind("cpu", 0) != 0) {
                out << line << '\n';
                continue;
            }
            // The line's own spacing kept: the kernel writes two blanks after the total's "cpu".
            size_t const first = line.find_first_of("0123456789", line.find(' '));
            std::istringstream numbers(line.substr(first == std::string::npos ? line.size() : first));
            bool const total = line.rfind("cpu ", 0) == 0;
            unsigned long long const step = 6000ULL * static_cast<unsigned long long>(poll) *
                                            static_cast<unsigned long long>(total ? std::max(_cores, 1) : 1);
            out << line.substr(0, first);
            int field = 0;
            for (unsigned long long value; numbers >> value; ++field)
                out << (field == 0 ? "" : " ") << value + (field == 0 || field == 3 ? step : 0);
            out << '\n';
        }
    }

private:
    std::string _folder;
    std::vector<std::string> _lines;
    int _cores = 0;
};

// The figures a poll after the first must have read and did not, named; empty when it read them.
std::string Unread(MachinePollResult const& result, bool recorded)
{
    std::string names;
    for (auto const& [figure, name] : {std::pair{MachineFigure::Cpu, " cpu"}, {MachineFigure::FreeMemory, " memory"},
                                       {MachineFigure::PageFaults, " page-faults"}})
        if ((recorded || figure != MachineFigure::Cpu) && !result.WasRead(figure))
            names += name;
    return names;
}

int Run(int polls, std::string const& statFile)
{
    std::unique_ptr<RecordedStat> recorded(statFile.empty() ? nullptr : new RecordedStat(statFile));
    double perPoll = 0;
    long rssStart = 0;
    size_t commands = 0;
    // The polls after the first that left a figure unread, and the first one's figures.
    int partial = 0;
    std::string firstUnread;
    {
        Host host(recorded ? recorded->Folder() : std::string());
        host.Poll();
        commands = host.target.CommandLog().size();
        host.target.KeepAccessLog(false);
        double cpu = 0;
        for (int i = 1; i < polls; ++i) {
            if (recorded)
                recorded->Grow(i);
            double const start = Bench::CpuMicroseconds();
            MachinePollResult const result = host.Poll();
            cpu += Bench::CpuMicroseconds() - start;
            std::string const unread = Unread(result, recorded != nullptr);
            if (!unread.empty() && partial++ == 0)
                firstUnread = "poll " + std::to_string(i + 1) + ":" + unread;
            if (i == 100)
                rssStart = Bench::ResidentKilobytes();
        }
        perPoll = cpu / (polls > 1 ? polls - 1 : 1);
        std::printf("poll_cpu_us %.3f\n", perPoll);
        std::printf("commands_per_poll %zu\n", commands);
        std::printf("rss_kb_start %ld\n", rssStart);
        std::printf("rss_kb_end %ld\n", Bench::ResidentKilobytes());
    }
    std::string const stat = statFile.empty() ? "/proc/stat" : statFile;
    int const lines = CpuLines(stat);
    std::printf("cpu_lines %d\n", lines);
    std::printf("poll_cpu_us_per_cpu_line %.4f\n", perPoll / (lines > 0 ? lines : 1));
    recorded.reset();
    if (partial > 0) {
        std::cerr << "linux_machine_poll: " << partial << " of " << polls - 1 << " polls left a figure unread, the first "
                  << firstUnread << "\n";
        return 1;
    }
    return Bench::PrintSadcAgainst("linux_machine_poll", perPoll) ? 0 : 1;
}

int Usage()
{
    std::cerr << "usage: linux_machine_poll [--polls N] [--stat FILE] [--show S K]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int polls = 10000;
    std::string statFile;
    int showSeconds = -1;
    int showSamples = 0;
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        if (argument == "--polls" && i + 1 < argc)
            polls = std::atoi(argv[++i]);
        else if (argument == "--stat" && i + 1 < argc)
            statFile = argv[++i];
        else if (argument == "--show" && i + 2 < argc) {
            showSeconds = std::atoi(argv[++i]);
            showSamples = std::atoi(argv[++i]);
        } else
            return Usage();
    }
    if (polls < 1)
        return Usage();

    Shared<ITrace> logger(new VoidTrace(LogLevelError, true));
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, Shared<OstivMetaTag>(), String("linux_machine_poll"), String(""), String("")));
    int const status = showSeconds >= 0 ? Show(showSeconds, showSamples) : Run(polls, statFile);
    state.reset();
    Context::SetStaticState(Shared<StaticState>());
    return status;
}
