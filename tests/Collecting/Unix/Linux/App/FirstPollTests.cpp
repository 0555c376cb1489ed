// The first poll of a session measures: a Linux host's discovery reads the baselines of its
// disks and machine, so that its first poll gives figures over the time since then, never none
// and never a 0. A session that ends at its first poll - one of 0 hours, or one the user ends
// with Ctrl-C right after it - keeps that poll in its log. The host is a recorded one polled by
// the real Linux back-end through the in-process application; its reads are stamped by a clock
// the test moves.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Collecting/Unix/Linux/LinuxDiscoveryTesting.h"
#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Core/Framework/Credentials.h"
#include "Core/Framework/StaticState.h"
#include "Core/Net/NetTestSupport.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "SessionRig.h"
#include "Support/ConsoleCapture.h"
#include "Support/PLogReader.h"
#include "Support/RecordedHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {
namespace {

// The host's steady activity: one disk, 4 CPUs of 100 jiffies a second a quarter busy, and
// major faults.
constexpr double ReadsPerSecond = 250.0;
constexpr double JiffiesPerSecond = 400.0;
constexpr double BusyShare = 0.25;
constexpr double FaultsPerSecond = 4.0;

uint64_t Grown(uint64_t base, double perSecond, double at)
{
    return base + static_cast<uint64_t>(std::llround(perSecond * at));
}

// The counter files as the host's reads find them `at` seconds after the discovery's.
void Counters(RecordedHostFolder& layer, double at)
{
    uint64_t const reads = Grown(500000, ReadsPerSecond, at);
    layer.File("/sys/block/sdq/stat", std::to_string(reads) + " 0 " + std::to_string(reads * 8) + " " +
                                          std::to_string(reads) + " 0 0 0 0 0 0 0\n");
    uint64_t const busy = Grown(9000000, JiffiesPerSecond * BusyShare, at);
    uint64_t const idle = Grown(27000000, JiffiesPerSecond * (1.0 - BusyShare), at);
    layer.File("/proc/stat", "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(idle) + " 0 0 0 0 0 0\n");
    layer.File("/proc/meminfo", "MemFree:        123456 kB\n");
    layer.File("/proc/vmstat", "pgmajfault " + std::to_string(Grown(7000, FaultsPerSecond, at)) + "\n");
}

// How the session ends after its first poll.
enum class Ending
{
    // A session of 0 hours: the first poll ends it.
    AtItsTime,
    CtrlC,
};

struct Case
{
    std::string name;
    // Seconds from the discovery's reads to the first poll's tick.
    double pollAfter;
    int sessionMinutes;
    Ending ending;
    // The window the first poll's figures span: the time since the discovery, or the shortest
    // measurable one the poll waited for.
    double window;
};

// What the application received of the first poll.
struct FirstPoll
{
    std::optional<double> readIops, cpu, pageFaults;
};

class FirstPollSessionApp : public SessionApp
{
public:
    using SessionApp::SessionApp;

    void OnDevicePollResultReceived(NeverNull<PollResults> const& message) override
    {
        if (PollsHandled() == 0) {
            for (DevicePollResult* result : message->_deviceResults)
                seen.readIops = static_cast<LinuxDevicePollResult*>(result)->_readIOPS;
            for (MachinePollResult* result : message->_machineResults) {
                if (result->WasRead(MachineFigure::Cpu))
                    seen.cpu = result->_cpu;
                if (result->WasRead(MachineFigure::PageFaults))
                    seen.pageFaults = result->_pageFaults;
            }
        }
        SessionApp::OnDevicePollResultReceived(message);
    }

    void OnAutheticationComplete(NeverNull<AuthenticationComplete> const& message) override
    {
        SessionApp::OnAutheticationComplete(message);
        ++discoveries;
    }

    FirstPoll seen;
    int discoveries = 0;
};

class FirstPollTest : public ::testing::Test
{
protected:
    FirstPollTest()
    {
        RegisterLinuxSysStats();
        Shared<OstivMetaTag> tag = state.MetaTag();
        tag->_valid = true;
        tag->CollectorId = String("collector-7");
    }

    ~FirstPollTest() override { End(); }

    // The run's application, host, console and files go.
    void End()
    {
        if (host != nullptr)
            host->CutConnection();
        host = nullptr;
        app.reset();
        // A failed run's console is shown, not lost in its file.
        if (console && HasFailure()) {
            console->Restore();
            std::cout << "--- console ---\n" << console->Text() << "\n---\n";
        }
        console.reset();
        for (int& end : answers) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
    }

    // A root login to db1 with the disk sdq; the discovery's files, then the first poll's.
    std::string Recording(double pollAt)
    {
        RecordedHostFolder recording(directory->File("db1"));
        recording.Host("db1");
        recording.Login("root");
        AddBlockEntries(recording, {{"sdq"}});
        recording.Command("df -lPT", {DfHeaderLine});
        Counters(recording, 0.0);
        RecordedHostFolder first = recording.Poll(1);
        Counters(first, pollAt);
        return recording.Path();
    }

    // The application with the host discovered at the session clock's start, and the session
    // begun.
    void Discover(Case const& c)
    {
        directory = std::make_unique<TemporaryDirectory>("firstpoll");
        ::mkdir(directory->File("temp").c_str(), 0700);
        StaticState::Instance()->_tempDirectory = String(directory->File("temp"));
        ASSERT_EQ(::pipe2(answers, O_CLOEXEC), 0);
        // Key 1 at the menu the discovery ends with begins the session.
        ASSERT_EQ(::write(answers[1], "1", 1), 1);
        console = std::make_unique<ConsoleCapture>(directory->File("console.txt"));
        app = std::make_unique<FirstPollSessionApp>(answers[0]);
        app->SetRunFlag(qorva::FlagConfigFromStdIn | qorva::FlagAutomate, true);
        app->_sessionMinutes = c.sessionMinutes;
        app->_outputName = String(directory->File("db1.qorva"));
        app->_outputNameIsDefault = false;
        host = new RecordedHost(NeverNull<TargetManager>(app.get()), Recording(c.pollAfter));
        readTicks = app->now.GetTicks();
        host->readClock = [this] { return DateTime(readTicks.load(), false); };
        host->readWait = [this](DateTime const& until) {
            ++waits;
            readTicks = until.GetTicks();
        };
        app->AddTarget(NeverNullTransfer<Target>(host));
        host->BeginAuthenticate(CanBeNull<Credentials>());
        ASSERT_TRUE(Pump([&] { return app->discoveries > 0; }));
        ASSERT_EQ(host->GetStatus(), UnixTarget::StatusReady);
    }

    // The first poll `after` seconds after the discovery's reads, its own reads then.
    void FirstPollAt(double after)
    {
        uint64_t const ticks = app->now.GetTicks() + static_cast<uint64_t>(std::llround(after * 1e7));
        app->now = DateTime(ticks, false);
        readTicks = ticks;
        app->Tick();
        ASSERT_TRUE(Pump([&] { return app->PollsHandled() > 0; }));
    }

    bool Pump(std::function<bool()> const& done) { return PumpAppUntil(*app, done, std::chrono::seconds(60)); }

    NetTest::NetState state;
    std::unique_ptr<TemporaryDirectory> directory;
    int answers[2] = {-1, -1};
    std::unique_ptr<ConsoleCapture> console;
    std::unique_ptr<FirstPollSessionApp> app;
    RecordedHost* host = nullptr;
    std::atomic<uint64_t> readTicks{0};
    std::atomic<int> waits{0};
};

TEST_F(FirstPollTest, TheFirstPollMeasuresSinceTheDiscoveryAndASessionEndedByItKeepsIt)
{
    Case const cases[] = {
        // The session begins a poll period after the discovery.
        {"a session of 0 hours", 120.0, 0, Ending::AtItsTime, 120.0},
        // The first tick comes at once when the session begins right after the discovery: the
        // poll waits (on the test's clock) until its reads span a measurable window.
        {"a session of 0 hours polled right after the discovery", 0.2, 0, Ending::AtItsTime, 1.0},
        {"Ctrl-C after the first poll", 120.0, 1440, Ending::CtrlC, 120.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        waits = 0;
        Discover(c);
        ASSERT_EQ(app->_state.load(), qorva::AppPolling);
        FirstPollAt(c.pollAfter);

        FirstPoll const& seen = app->seen;
        ASSERT_TRUE(seen.readIops.has_value());
        ASSERT_TRUE(seen.cpu.has_value());
        ASSERT_TRUE(seen.pageFaults.has_value());
        // The counters' growth over the poll's own window (exact: steady activity, whole counts).
        double const grownReads = static_cast<double>(Grown(0, ReadsPerSecond, c.pollAfter));
        EXPECT_NEAR(*seen.readIops, grownReads / c.window, 1e-6);
        EXPECT_NEAR(*seen.cpu, BusyShare * 100.0, 1e-6);
        EXPECT_EQ(*seen.pageFaults,
                  static_cast<uint32_t>(static_cast<double>(Grown(0, FaultsPerSecond, c.pollAfter)) / c.window));
        EXPECT_EQ(waits.load(), c.window > c.pollAfter ? 1 : 0);

        if (c.ending == Ending::CtrlC)
            app->OnSignalInt();
        ASSERT_TRUE(Pump([&] { return app->_exitRequested.load(); }));
        EXPECT_EQ(app->_exitCode, qorva::ExitDone);
        // One sample of the disk and of the machine, as measured.
        LogSummary const summary = ReadLog(directory->File("db1.qorva"));
        EXPECT_EQ(summary.All("machine"), std::vector<std::string>{"db1"});
        EXPECT_EQ(summary.All("device"), std::vector<std::string>{"sdq"});
        std::vector<std::string> const entries = summary.All("entry");
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].rfind("<macentry ", 0), 0u) << entries[0];
        EXPECT_NE(entries[0].find(" cpu=\"25.0\""), std::string::npos) << entries[0];
        char readIops[32];
        std::snprintf(readIops, sizeof readIops, " ri=\"%.1f\"", *seen.readIops);
        EXPECT_EQ(entries[1].rfind("<entry ", 0), 0u) << entries[1];
        EXPECT_NE(entries[1].find(readIops), std::string::npos) << entries[1];
        End();
    }
}

} // namespace
} // namespace Qorva::Test
