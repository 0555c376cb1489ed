// One synthetic machine with DISKS disks (each in the discovery) and 2 interfaces streamed to the
// collection web service for POLLS polls (sample times 120 s apart, a 10-minute session, a push
// after each poll), then closed. Two ways to run it:
//
//   build/bench/ows_stream META.xml URL DISKS POLLS [--logwebservice]
//     against the service at URL; the meta tag comes from META.xml as --metafile= loads it.
//   build/bench/ows_stream [--always-301] [--disks N] [--polls N] [--logwebservice]
//     against the loopback stand-in (tests/Support/servers/ostiv_service.py) it starts itself,
//     with certificates made for the run by the openssl command (defaults: 1000 disks, 400
//     polls). --always-301 makes the stand-in answer every request with HTTP 301.
//
// Prints "name value" lines: main_us_per_poll (the owner's thread CPU time for handing one
// poll's records over), peak_rss_kib (the process's high-water mark), crsid, given_up and
// invalid_certificate; against the stand-in also what it recorded (stand_in_...). With
// --always-301: the lost-connection callbacks, when the owner saw the give-up (given_up_after_s,
// given_up_at_poll; the owner waits for each poll's push to be refused, as the next poll two
// minutes later would, so it is at most one poll late) and the growth of the peak from then to
// the end (peak_growth_after_give_up_kib, bound 8 MiB; a few KiB either way is the kernel's
// counting). Exit
// status 0 only when the run went as it should: the run session ended with
// EndCollectorRunSession (and the stand-in saw every disk), or with --always-301 the client gave
// up, sent nothing more and the peak grew less than the bound. The trace goes to the working
// folder.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Time/DateTime.h"
#include "FileFormats/Embedded/MetaTagFactory.h"
#include "OstivStandInFindings.h"
#include "Support/OstivServiceStandIn.h"
#include "Support/TestMetaTag.h"
#include "TargetBench.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/Framework/Target.h"
#include "WebServices/OstivWebServiceConnection.h"

using namespace Qorva;
using namespace Qorva::Bench;

namespace {

long const PeakGrowthBoundKiB = 8 * 1024;
// Each push to a service that redirects every request makes this many negotiation requests.
size_t const RequestsPerRefusedPush = 3;

struct Options
{
    // Empty: the bench starts the loopback stand-in.
    std::string metaFile;
    std::string url;
    int disks = 1000;
    int polls = 400;
    bool logMessages = false;
    bool always301 = false;

    bool StandIn() const { return url.empty(); }
};

class Outcome : public IOstivWebServiceConnectionCallback
{
public:
    void OnOWSConnectionError(int invalidCertificate) override
    {
        invalid = invalidCertificate;
        errors++;
    }
    void OnOWSClosed() override {}

    std::atomic<int> errors{0};
    std::atomic<int> invalid{0};
};

// The owner the disks name; it never runs a job.
class StreamTarget : public Target
{
public:
    explicit StreamTarget(NeverNull<TargetManager> const& manager)
        : Target(2, manager, String("bench-host"), 120), _name("bench-host")
    {
    }
    IString const& GetDisplayName() const override { return _name; }
    void Authenticate(CanBeNull<Credentials> const&) override {}

private:
    String _name;
};

// The calling thread's CPU time: the owner's own cost, whatever the worker does at the same time.
double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One poll's records, as the application hands them over after each poll.
void QueuePoll(OstivWebServiceConnection& connection, Machine& machine, std::vector<std::unique_ptr<Device>> const& disks,
               DateTime const& time, int poll)
{
    for (size_t i = 0; i < disks.size(); ++i) {
        auto* record = new Ostiv_DiskPerformanceRecordType_ostivdata();
        record->ts = time;
        record->dev = static_cast<int>(disks[i]->GetId());
        record->ri = 10.0 + poll;
        record->wi = 20.0 + i % 7;
        record->rbps = 4096.0;
        record->wbps = 8192.0;
        record->rz = 8.0;
        record->wz = 16.0;
        record->rl = 0.5;
        record->wl = 0.75;
        record->qd = 1.0;
        connection.AddDiskPerformanceRecord(record);
    }
    auto* server = new Ostiv_ServerPerformanceRecordType_ostivdata();
    server->ts = time;
    server->mac = static_cast<int>(machine.GetId());
    server->fm = 1048576.0;
    server->cpu = 12.5;
    connection.AddServerPerformanceRecord(server);
    for (NetworkInterface* networkInterface : machine._NetworkInterfaces) {
        auto* record = new Ostiv_NetworkInterfacePerformanceRecordType_ostivdata();
        record->ts = time;
        record->id = static_cast<int>(networkInterface->GetId());
        record->rx = 1250.5;
        record->tx = 300.25;
        connection.AddNetworkInterfacePerformanceRecord(record);
    }
    connection.EndPerformanceEntries();
    connection.Flush();
}

struct RunResult
{
    double mainSeconds = 0;
    String crsid;
    std::set<long> diskIds;
};

// Streams the run; `afterPoll` (when set) runs on the owner's thread after each poll is handed
// over, with the number handed over so far.
RunResult Run(Options const& options, Outcome& outcome,
              std::function<void(OstivWebServiceConnection&, int)> const& afterPoll)
{
    Shared<OstivMetaTag> tag = StaticState::GetMetaTag();
    auto machine = std::unique_ptr<Machine>(Machine::Allocate(String("linux"), String("bench-host")).Release());
    machine->SetOperatingSystem(String("Linux"));
    for (char const* name : {"eth0", "eth1"})
        machine->_NetworkInterfaces.Add(
            new NetworkInterface(NeverNull<Machine>(machine.get()), String(name), String(name), 1000000000ull));

    StopsWorkersFirst<BenchManager> manager;
    auto* target = new StreamTarget(NeverNull<TargetManager>(&manager));
    manager.AddTarget(NeverNullTransfer<Target>(target));
    RunResult result;
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < options.disks; ++i) {
        devices.emplace_back(new Device(NeverNull<Target>(target), NeverNull<Machine>(machine.get()),
                                        String(("sd" + std::to_string(i)).c_str())));
        devices.back()->_blocks = 2097152;
        devices.back()->_blocksUsed = 1048576;
        devices.back()->_blocksFree = 1048576;
        result.diskIds.insert(static_cast<long>(devices.back()->GetId()));
    }

    {
        OstivWebServiceConnection connection(NeverNull<IOstivWebServiceConnectionCallback>(&outcome),
                                             NeverNull<SslCertificate>(&tag->_clientCertificate), String(options.url),
                                             options.logMessages, true);
        connection.AddMachineToDiscoveryList(NeverNull<Machine>(machine.get()));
        for (std::unique_ptr<Device> const& disk : devices)
            connection.AddDeviceToDiscoveryList(NeverNull<Device>(disk.get()));
        for (NetworkInterface* networkInterface : machine->_NetworkInterfaces)
            connection.AddNetworkInterfaceToDiscoveryList(NeverNull<NetworkInterface>(networkInterface));
        DateTime start = DateTime::UtcNow();
        connection.BeginConnection();
        connection.DiscoveryComplete(0, false, false, start);
        for (int poll = 0; poll < options.polls; ++poll) {
            DateTime time = start;
            time.AddSeconds(120ll * (poll + 1));
            double const began = ThreadCpuSeconds();
            QueuePoll(connection, *machine, devices, time, poll);
            result.mainSeconds += ThreadCpuSeconds() - began;
            if (afterPoll)
                afterPoll(connection, poll + 1);
        }
        connection.Close(false);
        // Ending the run session leaves the connection given up (without a callback); the id
        // stays readable until the connection is deleted.
        while (!connection.IsGivenUp())
            usleep(10000);
        result.crsid = connection.GetCrsid();
    }
    return result;
}

// The always-301 run's view of the give-up: the owner waits for each push to be refused (as a
// poll 120 s later would) until the client gives up, then takes the time, the polls handed over
// and the peak as they stood when it saw the give-up (at most one poll after the push that gave
// up).
class GiveUpWatch
{
public:
    GiveUpWatch(Test::OstivServiceStandIn const& standIn, Clock::time_point started)
        : _standIn(standIn), _started(started)
    {
    }

    void AfterPoll(OstivWebServiceConnection& connection, int handed)
    {
        if (!connection.IsGivenUp()) {
            // The begin's negotiations and at least one refused push per poll so far.
            size_t const pushed = RequestsPerRefusedPush * static_cast<size_t>(1 + handed);
            auto const deadline = Clock::now() + std::chrono::seconds(60);
            while (!connection.IsGivenUp() && _standIn.AllRequests().size() < pushed && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (connection.IsGivenUp() && !peakAtGiveUp) {
            peakAtGiveUp = PeakRssKiB();
            seconds = Seconds(_started);
            polls = handed;
            requests = _standIn.AllRequests().size();
        }
    }

    std::optional<long> peakAtGiveUp;
    double seconds = 0;
    int polls = 0;
    size_t requests = 0;

private:
    Test::OstivServiceStandIn const& _standIn;
    Clock::time_point _started;
};

std::string Text(String const& text)
{
    return text.empty() ? "-" : std::string(text.GetPtr(), text.GetLength());
}

void PrintCommon(Options const& options, RunResult const& result, Outcome const& outcome)
{
    std::printf("disks %d\npolls %d\n", options.disks, options.polls);
    std::printf("main_us_per_poll %.1f\n", options.polls > 0 ? result.mainSeconds * 1e6 / options.polls : 0.0);
    std::printf("peak_rss_kib %ld\n", PeakRssKiB());
    std::printf("crsid %s\n", Text(result.crsid).c_str());
    std::printf("given_up %d\n", outcome.errors > 0 ? 1 : 0);
    std::printf("invalid_certificate %d\n", static_cast<int>(outcome.invalid));
}

// Without a give-up, a close with a run session sends EndCollectorRunSession.
bool Ended(RunResult const& result, Outcome const& outcome)
{
    return outcome.errors == 0 && !result.crsid.empty();
}

int RunAgainstService(Options const& options)
{
    Outcome outcome;
    RunResult const result = Run(options, outcome, {});
    PrintCommon(options, result, outcome);
    return Ended(result, outcome) ? 0 : 1;
}

int RunAgainstStandIn(Options const& options)
{
    Test::OstivServiceStandIn standIn(
        options.always301 ? R"({"rules": [{"op": "any", "times": -1, "location": "https://localhost:{port}/moved"}]})"
                          : "{}");
    Options run = options;
    run.url = standIn.Address();
    Outcome outcome;
    if (!options.always301) {
        RunResult const result = Run(run, outcome, {});
        PrintCommon(options, result, outcome);
        OstivStandInFindings const seen = OstivStandInFindings::Read(standIn);
        bool const sameDisks = seen.discoveryDiskIds == result.diskIds;
        std::printf("stand_in_requests %zu\n", seen.requests);
        std::printf("stand_in_verdicts_ok %d\n", seen.verdictsOk ? 1 : 0);
        std::printf("stand_in_discovery_disks %zu\n", seen.discoveryDisks);
        std::printf("stand_in_discovery_disk_ids_match %d\n", sameDisks ? 1 : 0);
        std::printf("stand_in_disk_records %ld\n", seen.diskRecords);
        bool const complete = seen.verdictsOk && sameDisks && seen.discoveryDisks == result.diskIds.size() &&
                              seen.diskRecords == static_cast<long>(options.disks) * options.polls;
        return Ended(result, outcome) && complete ? 0 : 1;
    }

    GiveUpWatch watch(standIn, Clock::now());
    RunResult const result =
        Run(run, outcome, [&](OstivWebServiceConnection& connection, int handed) { watch.AfterPoll(connection, handed); });
    PrintCommon(options, result, outcome);
    size_t const requests = standIn.AllRequests().size();
    std::printf("stand_in_requests %zu\n", requests);
    // The lost-connection callback: the application's path to message 44.
    std::printf("connection_lost_callbacks %d\n", static_cast<int>(outcome.errors));
    if (!watch.peakAtGiveUp)
        return 1;
    long const growth = PeakRssKiB() - *watch.peakAtGiveUp;
    std::printf("given_up_after_s %.2f\n", watch.seconds);
    std::printf("given_up_at_poll %d\n", watch.polls);
    std::printf("stand_in_requests_after_give_up %zu\n", requests - watch.requests);
    std::printf("peak_rss_at_give_up_kib %ld\n", *watch.peakAtGiveUp);
    std::printf("peak_growth_after_give_up_kib %ld\n", growth);
    std::printf("peak_growth_bound_kib %ld\n", PeakGrowthBoundKiB);
    return outcome.errors == 1 && growth < PeakGrowthBoundKiB && requests == watch.requests ? 0 : 1;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    if (argc >= 2 && std::strncmp(argv[1], "--", 2) != 0) {
        if (argc < 5)
            return false;
        options.metaFile = argv[1];
        options.url = argv[2];
        options.disks = std::atoi(argv[3]);
        options.polls = std::atoi(argv[4]);
        options.logMessages = argc > 5 && std::strcmp(argv[5], "--logwebservice") == 0;
        return !options.url.empty();
    }
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (option == "--always-301")
            options.always301 = true;
        else if (option == "--logwebservice")
            options.logMessages = true;
        else if ((option == "--disks" || option == "--polls") && i + 1 < argc)
            (option == "--disks" ? options.disks : options.polls) = std::atoi(argv[++i]);
        else
            return false;
    }
    return options.disks >= 0 && options.polls >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s META.xml URL DISKS POLLS [--logwebservice]\n"
                     "       %s [--always-301] [--disks N] [--polls N] [--logwebservice]\n",
                     argv[0], argv[0]);
        return 2;
    }
    Shared<ITrace> logger(new FileTrace(FileTraceConfig::Troubleshooting()));
    Shared<OstivMetaTag> metaTag;
    if (options.StandIn())
        metaTag = Shared<OstivMetaTag>(new OstivMetaTag());
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, metaTag, String("OWS Stream"), String(".40"), String("")));
    int result = 1;
    try {
        if (options.StandIn()) {
            metaTag->CollectorId = "bench-collector";
            Test::LoadLoopbackCertificates(*metaTag);
            result = RunAgainstStandIn(options);
        } else {
            state->_metaFile = String(options.metaFile.c_str());
            RegisterMetaTagFactory(*state);
            result = RunAgainstService(options);
        }
    } catch (Exception const& error) {
        std::fprintf(stderr, "error: %s\n", error.getMessage().std_str().c_str());
    } catch (std::exception const& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
    }
    std::fflush(stdout);
    Context::SetStaticState(Shared<StaticState>());
    state.reset();
    return result;
}
