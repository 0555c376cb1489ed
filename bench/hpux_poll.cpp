// hpux_poll [--disks N] [--polls M]
//   The HP-UX 11.31 back-end over a recorded host of N disks (default 2000) whose sampler's
//   results file holds one line per disk: discovery, then M polls (default 5040, a week of
//   two-minute polls), each Fetch and FetchMachinePollInfo on fresh poll results that are then
//   dropped. The host keeps no transcript after the first steady poll, whose commands are
//   counted. Prints "commands_per_poll=", "cpu_us_per_disk_line=" (thread CPU time of the
//   results step over every disk line read), "rss_kb_first=" (after the first poll) and
//   "rss_kb_last=".
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Collecting/Unix/HpUx/HpUx11_3.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Support/MachineHost.h"
#include "Support/RecordedHostFolder.h"
#include "TargetBench.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/PollResults.h"

using namespace Qorva;

namespace {

// A pattern, not a name: six and eight lowercase hex digits, as in /tmp/ostiv.00ab12.0123cdef.tmp.
// RecordHost puts it into the commands it expects, so they match whichever such name a run uses.
std::string const TempName = R"(/tmp/ostiv\.[0-9a-f]{6}\.[0-9a-f]{8}\.tmp)";

// Counts the calling thread only, so work done on other threads stays out of the figure. Seconds
// and nanoseconds both become microseconds: 2 s and 500 ns give 2000000.5.
double ThreadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Writes the host's answers to the folder. The listing and the results must name the same disks,
// disk1 to diskN, because Run expects one device and one result per disk. In the patterns, \1
// requires the temporary name to be the same one throughout a command.
void RecordHost(std::string const& folder, int disks)
{
    std::vector<std::string> listing;
    std::vector<std::string> results;
    for (int i = 0; i < disks; ++i) {
        std::string const name = "disk" + std::to_string(i + 1);
        // Two listing lines per disk, the device and then its size: 2000 disks make 4000 lines.
        listing.push_back("/dev/rdisk/" + name);
        listing.push_back(" 71687369 Kbytes");
        results.push_back(name + " 12.00 0.50 10 30 400 1.20 4.50");
    }
    // These lines follow the last disk, and the pass number added below comes after them.
    results.insert(results.end(), {"cpu", "3.5", "done"});
    // Each read finds a pass the last one did not: the pass's number closes the file.
    std::vector<std::string> odd = results, even = results;
    odd.push_back("1");
    even.push_back("2");
    Test::RecordedHostFolder(folder)
        .Host("hp1", "HP-UX")
        .Command("re:if \\[ -e '(" + TempName + ")' \\] \\|\\| \\[ -h '\\1' \\]; then echo exists; else echo nope; fi",
                 {"nope"})
        .Command("re:ioscan -fnkC disk -m lun \\| .*", listing)
        .Command("re:scsimgr -p get_attr -D '/dev/rdisk/disk[0-9]+' -a wwid", {"scsimgr: ERROR: no wwid"})
        .Command("vgdisplay -vF", {"vg_name=/dev/vg00:vg_status=available:pe_size=8",
                                   "pv_name=/dev/disk/disk1_p2:total_pe=4340:free_pe=982"})
        .Command("re:rm -f '(" + TempName + ")\\.results'; if \\[ -e '\\1\\.results' \\] .*", {"made"})
        .Calls("jobs", {std::vector<std::string>{}, std::vector<std::string>{"[1] + Running  while [ 1 ]; do sar"}})
        .Command("re:rm -f '(" + TempName + ")\\.results\\.w'; .*", {})
        .Command("re:if ostivLease '[^']*'; then ostivOurs\\(\\) .*; ostivPass=[0-9]+; \\{ ostivKeep .*; while \\[ 1 "
                 "\\]; do if ostivWhy=`sar -o " +
                     TempName + " 120 1 .*",
                 {})
        .Cycle("re:outfile=(" + TempName + ")\\.results; cat \\$outfile", {odd, even})
        .Command("swapinfo -a", {"             Kb      Kb      Kb   PCT  START/      Kb",
                                 "TYPE      AVAIL    USED    FREE  USED   LIMIT RESERVE  PRI  NAME",
                                 "memory  33554432 9876543 23677889   29%"});
}

// Returns 0 when discovery and every poll gave the expected number of disks, otherwise 1. The
// readings are printed in both cases, so a caller has to look at the status before using them.
int Run(int disks, int polls)
{
    // The process id keeps two runs at the same time from sharing a folder.
    std::string const folder =
        (std::filesystem::temp_directory_path() / ("hpux_poll." + std::to_string(getpid()))).string();
    RecordHost(folder, disks);
    int status = 0;
    {
        // Declared first and so destroyed last, after the back-end and the host that refer to it.
        // The block ends all three before the folder is removed.
        StopsWorkersFirst<Bench::BenchManager> manager;
        Test::MachineHost host(NeverNull<TargetManager>(&manager), folder);
        host.Initialize();
        Machine& machine = host.AddMachine();
        HpUx11_3 back{NeverNull<UnixTarget>(&host)};
        // A wrong disk count is a failure too, since the cost per line is worked out from the
        // requested number. The loop then does not start, and the poll figures print as 0.
        if (back.FindDevices() != 0 || host._disks.Count() != disks) {
            std::cerr << "hpux_poll: the recorded host's discovery failed\n";
            status = 1;
        }
        double fetchMicroseconds = 0;
        long rssFirst = 0;
        size_t commands = 0;
        DateTime time = DateTime::Now();
        for (int poll = 1; status == 0 && poll <= polls; ++poll) {
            // Drops the commands of discovery, so that the count taken below is that of the first
            // poll alone.
            if (poll == 1)
                host.ClearAccessLog();
            // Moves the poll's time on by two minutes without waiting: 5040 polls cover 10080
            // minutes, or seven days, as fast as they can run.
            time.AddSeconds(120);
            // Freed at the end of each turn, so a rise in resident memory does not come from
            // results the loop still holds.
            auto results = std::make_unique<PollResults>(NeverNull<Target>(&host));
            results->_machineResults.Add(new MachinePollResult(NeverNull<Machine>(&machine)));
            double const start = ThreadCpuMicroseconds();
            back.Fetch(NeverNull<PollResults>(results.get()), poll, time);
            // Only Fetch is timed. FetchMachinePollInfo runs after the clock is read, though its
            // commands do count in commands_per_poll.
            fetchMicroseconds += ThreadCpuMicroseconds() - start;
            back.FetchMachinePollInfo(NeverNull<PollResults>(results.get()), poll, time);
            // Each disk must give a result in every poll; a poll that skipped some would make the
            // cost per line look too low.
            if (results->_deviceResults.Count() != disks) {
                std::cerr << "hpux_poll: poll " << poll << " gave " << results->_deviceResults.Count() << " results\n";
                status = 1;
            }
            if (poll == 1) {
                // Counted before the log is switched off. From here on the host keeps no
                // transcript, which would otherwise grow with each poll and hide the back-end's
                // own memory use.
                commands = host.CommandLog().size();
                host.KeepAccessLog(false);
                // Taken after one full poll, so what discovery and the first poll set up is in
                // both readings and the difference shows growth over the later polls.
                rssFirst = Bench::ResidentKilobytes();
            }
        }
        std::printf("commands_per_poll=%zu\n", commands);
        // With the defaults the divisor is 5040 x 2000 = 10,080,000 disk lines.
        std::printf("cpu_us_per_disk_line=%.3f\n",
                    fetchMicroseconds / (static_cast<double>(polls) * static_cast<double>(disks > 0 ? disks : 1)));
        std::printf("rss_kb_first=%ld\n", rssFirst);
        std::printf("rss_kb_last=%ld\n", Bench::ResidentKilobytes());
        // Comes after the last memory reading, while the manager and the back-end still exist.
        host.CutConnection();
    }
    std::filesystem::remove_all(folder);
    return status;
}

// Status 2 tells a wrong command line from a failed run, which is 1.
int Usage()
{
    std::cerr << "usage: hpux_poll [--disks N] [--polls M]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int disks = 2000;
    int polls = 5040;
    // An option without its value falls through to Usage, as does an unknown word. Text that is
    // not a number becomes 0 in atoi and is turned away by the range check below.
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        if (argument == "--disks" && i + 1 < argc)
            disks = std::atoi(argv[++i]);
        else if (argument == "--polls" && i + 1 < argc)
            polls = std::atoi(argv[++i]);
        else
            return Usage();
    }
    if (disks < 1 || polls < 1)
        return Usage();

    // The state is set up before Run, which builds the manager and the host, and is let go only
    // after Run has destroyed them.
    Shared<ITrace> logger(new VoidTrace(LogLevelError, true));
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, Shared<OstivMetaTag>(), String("hpux_poll"), String(""), String("")));
    int const status = Run(disks, polls);
    state.reset();
    // Replaces the context's state with an empty one, so that it does not hold the state past this
    // point once the local reference is gone.
    Context::SetStaticState(Shared<StaticState>());
    return status;
}
