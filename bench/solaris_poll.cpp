// solaris_poll [--disks N] [--veritas V] [--paths P] [--nics K] [--polls M]
//   A recorded Solaris host (the test harness, its command log off) with N plain disks, V
//   Veritas disks of P paths each and K interfaces is discovered, then polled M times (default
//   N=8 V=2 P=2 K=2 M=5040, a week of 120-second polls) through the back-end's Fetch and
//   FetchMachinePollInfo, each poll's results built and dropped. Every loop's file holds a new
//   pass at every read, as on a host whose loops write once a poll interval. One line:
//   "disks= commands_per_poll= expected_commands_per_poll= cpu_us_per_disk_poll=
//   harness_us_per_disk_poll= rss_kb_first= rss_kb_last=": the commands of a steady poll
//   (counted on poll 3, after which the recording is frozen: an answer costs the harness a
//   lookup); the collector's CPU time per disk read (N + V x P) and poll, which is
//   the polls' CPU time less that of the harness answering the same commands again (measured
//   after the polls and printed too); the resident set after the first and the last poll.
//   Exit status 1 when a poll after the first lacks a result of a disk (a Veritas device's paths
//   count as one) or an interface, or the steady poll's commands are not those expected.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Collecting/Unix/Solaris/Solaris.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Support/FixedRandom.h"
#include "Support/RecordedHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/TestFiles.h"
#include "TargetBench.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/PollResults.h"

using namespace Qorva;

namespace {

using Lines = std::vector<std::string>;

struct Shape
{
    int disks = 8;
    int veritas = 2;
    int paths = 2;
    int nics = 2;
    int polls = 5040;
};

// The random source draws this number, so the login's file names are known in advance.
constexpr uint32_t LoginDraw = 1;
constexpr char const* LoginToken = "00000001";

// A loop's file as two successive passes: each read finds a pass the last one did not.
std::vector<std::optional<Lines>> Passes(std::string const& line)
{
    return {Lines{"1", line}, Lines{"2", line}};
}

Lines Counts(std::string const& disk)
{
    return {"extended device statistics", "r/i,w/i,kr/i,kw/i,wait,actv,wsvc_t,asvc_t,%w,%b,device",
            "123456,65432,987654,543210,0.0,0.0,0.0,0.0,0,0," + disk};
}

void Record(std::string const& folder, Shape const& shape)
{
    Test::RecordedHostFolder host(folder);
    host.Host("sol1", "SunOS 5.10").Login("root");
    Lines df = {"Filesystem size used avail capacity Mounted on"};
    Lines iostat;
    auto addDisk = [&](std::string const& name) {
        iostat.push_back(name + ",Soft Errors: 0,Hard Errors: 0,Transport Errors: 0");
        iostat.push_back("Size: 100.00GB <107374182400 bytes>");
        host.Command("iostat -dxIrn '" + name + "'", Counts(name));
        host.Cycle("cat '/tmp/ostiv.disk." + name + "." + LoginToken + ".0.tmp'",
                   Passes("10.0,5.0,80.0,40.0,0.5,1.5,2.0,3.0,1,5," + name));
    };
    for (int d = 0; d < shape.disks; ++d) {
        std::string const name = "c0t" + std::to_string(d) + "d0";
        df.push_back("/dev/dsk/" + name + "s0 90G 10G 80G 12% /m" + std::to_string(d));
        addDisk(name);
    }
    Lines vxdisk = {"DEVICE TYPE DISK GROUP STATUS"};
    Lines links;
    for (int v = 0; v < shape.veritas; ++v) {
        std::string const device = "emc0_" + std::to_string(v);
        vxdisk.push_back(device + " auto:cdsdisk dg" + std::to_string(v) + " dg" + std::to_string(v) + " online");
        links.push_back("dg" + std::to_string(v) + " -> " + device + "/");
        df.push_back("/dev/vx/dsk/dg" + std::to_string(v) + "/vol 90G 10G 80G 12% /v" + std::to_string(v));
        Lines detail = {"guid: {600A0B80-0011-" + std::to_string(v) + "}"};
        for (int p = 0; p < shape.paths; ++p) {
            std::string path = "c";
            path.append(std::to_string(v + 1)).append("t").append(std::to_string(p)).append("d0");
            detail.push_back(path + "s2 state=enabled");
            addDisk(path);
        }
        host.Command("vxdisk list '" + device + "'", detail);
    }
    Lines dladm;
    for (int n = 0; n < shape.nics; ++n) {
        std::string const nic = "e1000g" + std::to_string(n);
        dladm.push_back(nic + " link: up speed: 1000 Mbps duplex: full");
        host.Command("dladm show-link -s " + nic, {"LINK IPACKETS RBYTES IERRORS OPACKETS OBYTES OERRORS",
                                                   nic + " 1 1000 0 1 2000 0"});
    }
    host.Command("df -h", df)
        .Command("iostat -Enr", iostat)
        .Command("zpool list -H", {"no pools available"})
        .Command("vxdisk list", shape.veritas > 0 ? vxdisk : Lines{"bash: vxdisk: command not found"})
        .Command("ls -la /dev/vx/dsk | awk '{ print $9, $10, $11 }'", links)
        .Command("cat /etc/path_to_inst | grep \\\"ssd\\\"", {})
        .Command("cldevice list -v | grep -i $HOSTNAME", {})
        .Command("dladm show-dev", dladm)
        .Cycle("cat '/tmp/ostiv.vmstat." + std::string(LoginToken) +
                   ".0.tmp' | awk 'NR == 1 { print $1 } NR == 2 { print $5, $22 }'",
               Passes("524288 75"))
        // Every loop's file name is free, every loop starts and is found running at each poll.
        .Command("re:ostivPending=.*; if \\[ -e .*; then echo exists; elif .*", {"nope"})
        .Command("re:ostivClaimed=.*", {})
        .Command("re:ostivOurs\\(\\) .*; if ostivOurs [0-9]+ && kill -0 \\$ostivP 2>/dev/null; then echo running; else echo gone; fi",
                 {"running"})
        .Command("re:.*; echo complete", {"complete"});
}

// The harness's own cost: the commands of one steady poll answered `rounds` times, every line
// read.
double HarnessMicroseconds(Test::RecordedHost& host, std::vector<std::string> const& commands, int rounds)
{
    std::vector<String> texts;
    for (std::string const& command : commands)
        texts.emplace_back(command.substr(command.find(": ") + 2));
    double const start = Bench::CpuMicroseconds();
    String line;
    for (int round = 0; round < rounds; ++round)
        for (String const& text : texts) {
            std::unique_ptr<ShellCommandBase> command(host.AllocShellCommandBase().Release());
            command->Script(text, 0, readresponse_default);
            while (command->GetNextLine(line)) {
            }
        }
    return Bench::CpuMicroseconds() - start;
}

// One poll as the target runs it; the results are dropped, their disks and interfaces counted.
struct PollCounts
{
    int disks = 0;
    int interfaces = 0;
};

PollCounts PollOnce(Test::RecordedHost& host, Solaris& back, int sequence, DateTime time)
{
    PollResults results{NeverNull<Target>(&host)};
    results._machineResults.Add(new MachinePollResult(NeverNull<Machine>(host.GetMachine(0).ptr())));
    // The reads stand at the poll's tick, as the target's own fetch stamps them.
    host.readClock = [time] { return time; };
    back.Fetch(NeverNull<PollResults>(&results), sequence, time);
    back.FetchMachinePollInfo(NeverNull<PollResults>(&results), sequence, time);
    return {results._deviceResults.Count(), results._interfaceResults.Count()};
}

int Measure(Shape const& shape, Shared<StaticState> const& state)
{
    Test::ScopedFixedRandom fixedRandom(state, LoginDraw);
    Test::TemporaryDirectory folder("solaris-bench");
    Record(folder.Path(), shape);
    RegisterSolaris();
    StopsWorkersFirst<Bench::BenchManager> manager;
    auto* host = new Test::RecordedHost(NeverNull<TargetManager>(&manager), folder.Path());
    manager.AddTarget(NeverNullTransfer<Target>(host));
    host->Authenticate(CanBeNull<Credentials>());
    if (host->GetStatus() != UnixTarget::StatusReady) {
        std::cerr << "the recorded host's discovery failed\n";
        return 1;
    }
    auto& back = static_cast<Solaris&>(host->GetVariant());
    int const disksRead = shape.disks + shape.veritas * shape.paths;

    DateTime time(637134336000000000ULL, false);
    long rssFirst = 0;
    std::vector<std::string> steadyCommands;
    double cpuStart = 0;
    for (int poll = 1; poll <= shape.polls; ++poll) {
        time.AddSeconds(120);
        if (poll == 3)
            host->ClearAccessLog();
        PollCounts const counts = PollOnce(*host, back, poll, time);
        // The first poll is every disk's and interface's baseline; each later one has a result of
        // every disk (a Veritas device's paths as one) and interface.
        if (poll > 1 && (counts.disks != shape.disks + shape.veritas || counts.interfaces != shape.nics)) {
            std::cerr << "solaris_poll: poll " << poll << " gave " << counts.disks << " disk and " << counts.interfaces
                      << " interface results\n";
            return 1;
        }
        if (poll == 1)
            rssFirst = Bench::ResidentKilobytes();
        if (poll == 3) {
            steadyCommands = host->CommandLog();
            host->KeepAccessLog(false);
            host->FreezeRecording();
            cpuStart = Bench::CpuMicroseconds();
        }
    }
    double const cpu = Bench::CpuMicroseconds() - cpuStart;
    long const rssLast = Bench::ResidentKilobytes();
    int const measured = shape.polls - 3;
    double const harness = HarnessMicroseconds(*host, steadyCommands, measured);
    double const perDiskPoll = measured > 0 && disksRead > 0 ? 1.0 / measured / disksRead : 0.0;
    // A disk read and a loop's file a disk, an interface's counters, the vmstat loop's file.
    size_t const expected = static_cast<size_t>(2 * disksRead + shape.nics + 1);
    std::printf("disks=%d commands_per_poll=%zu expected_commands_per_poll=%zu cpu_us_per_disk_poll=%.3f "
                "harness_us_per_disk_poll=%.3f rss_kb_first=%ld rss_kb_last=%ld\n",
                disksRead, steadyCommands.size(), expected, std::max(0.0, cpu - harness) * perDiskPoll,
                harness * perDiskPoll, rssFirst, rssLast);
    if (steadyCommands.size() != expected) {
        // The recorded host no longer answers what the back-end sends: the figure is not a
        // steady poll's.
        std::cerr << "solaris_poll: the steady poll was not steady; its commands:\n";
        for (std::string const& command : steadyCommands)
            std::cerr << "  " << command << "\n";
        return 1;
    }
    return 0;
}

int Usage()
{
    std::cerr << "usage: solaris_poll [--disks N] [--veritas V] [--paths P] [--nics K] [--polls M]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Shape shape;
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        int* target = argument == "--disks"     ? &shape.disks
                      : argument == "--veritas" ? &shape.veritas
                      : argument == "--paths"   ? &shape.paths
                      : argument == "--nics"    ? &shape.nics
                      : argument == "--polls"   ? &shape.polls
                                                : nullptr;
        if (target == nullptr || i + 1 >= argc)
            return Usage();
        *target = std::atoi(argv[++i]);
    }
    if (shape.disks < 0 || shape.veritas < 0 || shape.paths < 1 || shape.nics < 0 || shape.polls < 4)
        return Usage();

    Shared<ITrace> logger(new VoidTrace(LogLevelError, true));
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, Shared<OstivMetaTag>(), String("solaris_poll"), String(""), String("")));
    int const status = Measure(shape, state);
    state.reset();
    Context::SetStaticState(Shared<StaticState>());
    return status;
}
