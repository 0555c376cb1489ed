// build/bench/ows_stream META.xml URL DISKS POLLS [--logwebservice]
// Streams one synthetic machine with DISKS disks (each in the discovery) and 2 interfaces to the
// collection web service
// at URL for POLLS polls (sample times 120 s apart, a 10-minute session, a push after each
// poll), then closes. The meta tag comes from META.xml as --metafile= loads it. Prints "name
// value" lines: main_us_per_poll (the owner's thread CPU time for handing one poll's records over),
// peak_rss_kib, crsid, given_up and invalid_certificate. Exit status 0 only when the run session
// was ended with EndCollectorRunSession. The trace goes to the working folder.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <ctime>
#include <unistd.h>

#include "BenchSupport.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Time/DateTime.h"
#include "FileFormats/Embedded/MetaTagFactory.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Framework/Target.h"
#include "TargetBench.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "WebServices/OstivWebServiceConnection.h"

using namespace Qorva;
using namespace Qorva::Bench;

namespace {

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

int Run(std::string const& url, int disks, int polls, bool logMessages)
{
    Shared<OstivMetaTag> tag = StaticState::GetMetaTag();
    auto machine = std::unique_ptr<Machine>(Machine::Allocate(String("linux"), String("bench-host")).Release());
    machine->SetOperatingSystem(String("Linux"));
    for (char const* name : {"eth0", "eth1"})
        machine->_NetworkInterfaces.Add(
            new NetworkInterface(NeverNull<Machine>(machine.get()), String(name), String(name), 1000000000ull));

    BenchManager manager;
    auto* target = new StreamTarget(NeverNull<TargetManager>(&manager));
    manager.AddTarget(NeverNullTransfer<Target>(target));
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < disks; ++i) {
        devices.emplace_back(new Device(NeverNull<Target>(target), NeverNull<Machine>(machine.get()),
                                        String(("sd" + std::to_string(i)).c_str())));
        devices.back()->_blocks = 2097152;
        devices.back()->_blocksUsed = 1048576;
        devices.back()->_blocksFree = 1048576;
    }

    Outcome outcome;
    String crsid;
    double mainSeconds = 0;
    {
        OstivWebServiceConnection connection(NeverNull<IOstivWebServiceConnectionCallback>(&outcome),
                                             NeverNull<SslCertificate>(&tag->_clientCertificate), String(url),
                                             logMessages, true);
        connection.AddMachineToDiscoveryList(NeverNull<Machine>(machine.get()));
        for (std::unique_ptr<Device> const& disk : devices)
            connection.AddDeviceToDiscoveryList(NeverNull<Device>(disk.get()));
        for (NetworkInterface* networkInterface : machine->_NetworkInterfaces)
            connection.AddNetworkInterfaceToDiscoveryList(NeverNull<NetworkInterface>(networkInterface));
        DateTime start = DateTime::UtcNow();
        connection.BeginConnection();
        connection.DiscoveryComplete(0, false, false, start);
        for (int poll = 0; poll < polls; ++poll) {
            DateTime time = start;
            time.AddSeconds(120ll * (poll + 1));
            double const began = ThreadCpuSeconds();
            QueuePoll(connection, *machine, devices, time, poll);
            mainSeconds += ThreadCpuSeconds() - began;
        }
        connection.Close(false);
        // Ending the run session leaves the connection given up (without a callback); the id
        // stays readable until the connection is deleted.
        while (!connection.IsGivenUp())
            usleep(10000);
        crsid = connection.GetCrsid();
    }
    // Without a give-up, a close with a run session sends EndCollectorRunSession.
    bool const ended = outcome.errors == 0 && !crsid.empty();
    std::printf("main_us_per_poll %.1f\n", polls > 0 ? mainSeconds * 1e6 / polls : 0.0);
    std::printf("peak_rss_kib %ld\n", PeakRssKiB());
    std::printf("crsid %s\n", crsid.empty() ? "-" : std::string(crsid.GetPtr(), crsid.GetLength()).c_str());
    std::printf("given_up %d\n", outcome.errors > 0 ? 1 : 0);
    std::printf("invalid_certificate %d\n", static_cast<int>(outcome.invalid));
    return ended ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s META.xml URL DISKS POLLS [--logwebservice]\n", argv[0]);
        return 2;
    }
    bool const logMessages = argc > 5 && std::strcmp(argv[5], "--logwebservice") == 0;
    Shared<ITrace> logger(new FileTrace(FileTraceConfig::Troubleshooting()));
    Shared<StaticState> state =
        StaticState::Construct(StaticStateConfig(logger, Shared<OstivMetaTag>(), String("OWS Stream"), String(".40"),
                                                 String("")));
    state->_metaFile = String(argv[1]);
    RegisterMetaTagFactory(*state);
    int result = 1;
    try {
        result = Run(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), logMessages);
    } catch (Exception const& error) {
        std::fprintf(stderr, "error: %s\n", error.getMessage().std_str().c_str());
    }
    std::fflush(stdout);
    Context::SetStaticState(Shared<StaticState>());
    state.reset();
    return result;
}
