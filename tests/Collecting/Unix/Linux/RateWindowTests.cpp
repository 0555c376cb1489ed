// Every rate over the time its counters span: recorded counter lines of a Linux host (a disk,
// /proc/stat, /proc/net/dev) with the times they were read, polled through the real back-end.
// Each row is a stretch of a session that went wrong once: the first sample, the seams after a
// quick and a slow login, a name taken by another device, counters that went down, a disk
// removed and back, a host away for two polls. The host's activity is steady within a device,
// so every figure that comes out is checked against the counters over the window of its reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "LinuxDiskTesting.h"
#include "Support/XmlArtifacts.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"

namespace Qorva::Test {
namespace {

// One device under the disk's name: its number, its counters at time 0 and its steady rates.
struct DiskModel
{
    std::string number;
    uint64_t reads0 = 0;
    double readsPerSecond = 0.0;
};

// The host's CPU (4 CPUs of 100 jiffies a second) and its interface, both steady.
constexpr double BusyShare = 0.132;
constexpr double JiffiesPerSecond = 400.0;
constexpr double BytesPerSecond = 2048.0 * 1000.0;

// One poll: its tick and when its reads happened (seconds from the row's start), whether the
// host was away (the fetch cannot reconnect) or logged in again before it, the device under the
// disk's name (none: the disk is gone), and the figures that must come out ("D" disk, "C" CPU
// share, "N" interface).
struct PollStep
{
    double tick;
    double readAt;
    bool away = false;
    bool newLogin = false;
    int device = 0;
    std::string figures;
};

struct Row
{
    std::string name;
    std::vector<DiskModel> devices;
    std::vector<PollStep> polls;
};

// What one poll gave: a missing figure is none.
struct Figures
{
    std::optional<double> readIops, cpu, receivedKBsec;
};

std::string CounterLine(uint64_t reads)
{
    return std::to_string(reads) + " 0 " + std::to_string(reads * 8) + " " + std::to_string(reads) +
           " 0 0 0 0 0 0 0\n";
}

uint64_t Counter(double perSecond, double at)
{
    return static_cast<uint64_t>(std::floor(perSecond * at));
}

class RateWindowTest : public LinuxDiskTest
{
protected:
    static constexpr double Epoch = 100000.0; // the row's time 0, seconds after the host booted

    // The host's files as its reads find them at `at` seconds, in the layer of the nth fetch.
    void Layer(RecordedHostFolder const& root, int fetch, PollStep const& step, Row const& row)
    {
        RecordedHostFolder layer = root.Poll(fetch);
        double const uptime = Epoch + step.readAt;
        uint64_t const total = Counter(JiffiesPerSecond, uptime);
        uint64_t const busy = Counter(JiffiesPerSecond * BusyShare, uptime);
        layer.File("/proc/stat", "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(total - busy) +
                                     " 0 0 0 0 0 0\nintr 1\nbtime 1700000000\n");
        layer.File("/proc/meminfo", "MemFree:        123456 kB\n");
        layer.File("/proc/vmstat", "pgmajfault " + std::to_string(Counter(3.0, uptime)) + "\n");
        layer.File("/proc/net/dev",
                   "Inter-|   Receive\n face |bytes\n  eth0: " + std::to_string(Counter(BytesPerSecond, uptime)) +
                       " 0 0 0 0 0 0 0 5 0 0 0 0 0 0 0\n");
        if (step.device < 0) {
            layer.Gone("/sys/block/sdq/stat").Gone("/sys/block/sdq/dev");
            return;
        }
        DiskModel const& device = row.devices[static_cast<size_t>(step.device)];
        layer.File("/sys/block/sdq/stat", CounterLine(device.reads0 + Counter(device.readsPerSecond, step.readAt)));
        layer.File("/sys/block/sdq/dev", device.number + "\n");
    }

    Figures Fetch(LinuxDiskHost& host, UnixDisk& disk, PollStep const& step)
    {
        DateTime const start{637134336000000000ULL, false};
        auto at = [&start](double seconds) {
            return DateTime(start.GetTicks() + static_cast<uint64_t>(std::llround(seconds * 1e7)), false);
        };
        DateTime const readTime = at(step.readAt);
        host.readClock = [readTime] { return readTime; };
        if (step.away || step.newLogin) {
            host.SetStatus(UnixTarget::StatusReconnecting);
            host.reconnects = !step.away;
        }
        if (step.newLogin)
            ++host._loginNumber;
        Figures seen;
        collector->onPollResults = [&](PollResults& results) {
            for (DevicePollResult* result : results._deviceResults)
                if (&result->GetDevice() == &disk.device)
                    seen.readIops = static_cast<LinuxDevicePollResult*>(result)->_readIOPS;
            if (results._machineResults.Count() > 0 && results._machineResults[0]->WasRead(MachineFigure::Cpu))
                seen.cpu = results._machineResults[0]->_cpu;
            for (NetworkInterfaceResult* result : results._interfaceResults)
                seen.receivedKBsec = result->_receivedKBsec;
        };
        int const before = collector->Count("OnDevicePollResultReceived");
        host.Fetch(++_sequence, at(step.tick));
        if (!step.away) {
            EXPECT_TRUE(collector->PumpUntilCount("OnDevicePollResultReceived", before + 1));
        }
        collector->onPollResults = nullptr;
        return seen;
    }

    // Runs the row; its worst relative error over the figures that came out (disk, CPU,
    // interface), and its figures as text. A figure that must not come out but does counts
    // against the real rate too.
    std::array<double, 3> Run(Row const& row, std::string& text)
    {
        TemporaryDirectory folder("ratewindow");
        RecordedHostFolder const root(folder.Path());
        RecordedHostFolder(folder.Path()).Host("db1");
        for (size_t i = 0; i < row.polls.size(); ++i)
            Layer(root, static_cast<int>(i) + 1, row.polls[i], row);
        LinuxDiskHost& host = Host(folder.Path());
        Machine& machine = *host.GetMachine(0).ptr();
        machine._NetworkInterfaces.Add(
            new NetworkInterface(NeverNull<Machine>(&machine), String("eth0"), String("eth0"), 1000000000));
        LinuxSysStatsDisk& disk = AddDisk(host, "sdq", "/sys/block/sdq/stat");

        std::array<double, 3> worst{};
        auto judge = [&worst](size_t figure, std::optional<double> const& seen, double real) {
            if (seen)
                worst[figure] = std::max(worst[figure], std::fabs(*seen - real) / real);
        };
        std::ostringstream out;
        for (PollStep const& step : row.polls) {
            Figures const seen = Fetch(host, disk, step);
            SCOPED_TRACE(row.name + " at " + std::to_string(step.tick));
            auto must = [&step](char figure) { return step.figures.find(figure) != std::string::npos; };
            EXPECT_EQ(seen.readIops.has_value(), must('D'));
            EXPECT_EQ(seen.cpu.has_value(), must('C'));
            EXPECT_EQ(seen.receivedKBsec.has_value(), must('N'));
            if (step.device >= 0)
                judge(0, seen.readIops, row.devices[static_cast<size_t>(step.device)].readsPerSecond);
            judge(1, seen.cpu, BusyShare * 100.0);
            judge(2, seen.receivedKBsec, BytesPerSecond / 1024.0);
            auto shown = [](std::optional<double> const& value) {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%10.3f", value.value_or(0.0));
                return value ? std::string(buffer) : std::string("         -");
            };
            char head[64];
            std::snprintf(head, sizeof head, "%8.0f %10.3f ", step.tick, step.readAt);
            out << head << (step.away ? "away " : "     ") << shown(seen.readIops) << " " << shown(seen.cpu) << " "
                << shown(seen.receivedKBsec) << "\n";
        }
        text = out.str();
        return worst;
    }

    int _sequence = 0;
};

// Reads 50 ms after their tick, as an idle host over ssh answers.
std::vector<PollStep> EveryFiveSeconds(int polls, std::string const& figures = "DCN")
{
    std::vector<PollStep> steps;
    for (int i = 0; i < polls; ++i)
        steps.push_back({i * 5.0, i * 5.0 + 0.05, false, false, 0, i == 0 ? "" : figures});
    return steps;
}

TEST_F(RateWindowTest, EveryFigureCoversTheTimeBetweenTheReadsItIsMadeFrom)
{
    DiskModel const busy{"7:0", 50000, 1000.0};
    std::vector<Row> const rows = {
        // Nothing to measure from: no figure at all, never a 0.
        {"first sample", {busy}, EveryFiveSeconds(3)},
        // A login of 0.3 s: the poll reads 5.3 s after the last, the host of the same boot.
        {"seam after a 0.3 s login",
         {busy},
         {{0, 0.05, false, false, 0, ""},
          {5, 5.05, false, false, 0, "DCN"},
          {10, 10.35, false, true, 0, "DCN"},
          {15, 15.05, false, false, 0, "DCN"},
          {20, 20.05, false, false, 0, "DCN"}}},
        // A login of 7 s: 12.25 s of counters, then the queued poll 38 ms later (no window), then
        // 2.75 s measured from the late reads.
        {"seam after a 7 s login",
         {busy},
         {{0, 0.05, false, false, 0, ""},
          {5, 5.05, false, false, 0, "DCN"},
          {10, 17.3, false, true, 0, "DCN"},
          {15, 17.338, false, false, 0, ""},
          {20, 20.05, false, false, 0, "DCN"},
          {25, 25.05, false, false, 0, "DCN"}}},
        // Between two polls sdq became another device with more I/O behind it than the last one
        // had: its number changed, its first reading is the baseline.
        {"name taken by another device",
         {busy, {"7:1", 80000, 2.0}},
         {{0, 0.05, false, false, 0, ""},
          {5, 5.05, false, false, 0, "DCN"},
          {10, 10.05, false, false, 1, "CN"},
          {15, 15.05, false, false, 1, "DCN"},
          {20, 20.05, false, false, 1, "DCN"}}},
        // The same number, counters started again lower.
        {"counter went down",
         {busy, {"7:0", 0, 1000.0}},
         {{0, 0.05, false, false, 0, ""},
          {5, 5.05, false, false, 0, "DCN"},
          {10, 10.05, false, false, 1, "CN"},
          {15, 15.05, false, false, 1, "DCN"}}},
        // Gone for three polls, back attached again with counters of its own.
        {"disk removed and back",
         {busy, {"7:0", 90000, 1000.0}},
         {{0, 0.05, false, false, 0, ""},
          {5, 5.05, false, false, 0, "DCN"},
          {10, 10.05, false, false, -1, "CN"},
          {15, 15.05, false, false, -1, "CN"},
          {20, 20.05, false, false, -1, "CN"},
          {25, 25.05, false, false, 1, "CN"},
          {30, 30.05, false, false, 1, "DCN"}}},
        // Two-minute polls, the host away for two of them and back with a 7 s login.
        {"120 s session, host away for two polls",
         {busy},
         {{0, 0.05, false, false, 0, ""},
          {120, 120.05, false, false, 0, "DCN"},
          {240, 240, true, false, 0, ""},
          {360, 360, true, false, 0, ""},
          {480, 487.0, false, true, 0, "DCN"},
          {600, 600.05, false, false, 0, "DCN"},
          {720, 720.05, false, false, 0, "DCN"}}},
    };
    std::ofstream report(ArtifactFolder("rates") + "/rate-windows.txt");
    report << "    tick    read at       disk r/s    cpu %     eth0 KB/s\n";
    for (Row const& row : rows) {
        state.Trace().Clear();
        std::string figures;
        std::array<double, 3> const worst = Run(row, figures);
        report << row.name << ": worst relative error disk " << worst[0] << ", cpu " << worst[1] << ", eth0 "
               << worst[2] << "\n"
               << figures;
        // One decimal of the log's rounding on a steady host.
        EXPECT_LE(*std::max_element(worst.begin(), worst.end()), 0.005) << row.name << "\n" << figures;
    }
}

// The disk that went away is said once on the console and in the trace, and again when it is
// back; the polls between say nothing.
TEST_F(RateWindowTest, ADiskGoneIsSaidOnceAndAgainWhenItIsBack)
{
    TemporaryDirectory folder("ratewindow");
    RecordedHostFolder const root(folder.Path());
    RecordedHostFolder(folder.Path()).Host("db1");
    Row const row{"gone", {{"7:0", 10, 100.0}}, {}};
    for (int fetch = 1; fetch <= 6; ++fetch) {
        bool const gone = fetch >= 3 && fetch <= 5;
        Layer(root, fetch, {fetch * 5.0, fetch * 5.0, false, false, gone ? -1 : 0, ""}, row);
    }
    LinuxDiskHost& host = Host(folder.Path());
    AddDisk(host, "sdq", "/sys/block/sdq/stat");
    int const notices = collector->Count("OnTargetNotice");
    int const errors = collector->Count("OnCommunicationError");
    for (int fetch = 1; fetch <= 6; ++fetch)
        Poll(host, 5);
    collector->PumpUntil([&] { return collector->Count("OnTargetNotice") >= notices + 2; });
    EXPECT_EQ(LogCount("[ERROR] Disk sdq of db1 is gone (Failed to open file db1: /sys/block/sdq/stat for reading.); "
                       "its figures are left out until it is back."),
              1);
    EXPECT_EQ(LogCount("Disk sdq of db1 is back; its figures start again from its next poll."), 1);
    EXPECT_EQ(LogCount("Failed to open file"), 1);
    EXPECT_EQ(collector->Count("OnTargetNotice"), notices + 2);
    EXPECT_EQ(collector->Count("OnCommunicationError"), errors);
    EXPECT_EQ(host.GetStatus(), UnixTarget::StatusReady);
}

} // namespace
} // namespace Qorva::Test
