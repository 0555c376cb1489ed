// The first poll of a session measures: a Linux host's discovery reads the baselines of its
// disks and machine, so that its first poll gives figures over the time since then, never none
// and never a 0. A session that ends at its first poll - one of 0 hours, or one the user ends
// with Ctrl-C right after it - keeps that poll in its log. The host is a recorded one polled by
// the real Linux back-end through the in-process application; its reads are stamped by a clock
// the test moves.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Collecting/Unix/HpUx/HpUxTesting.h"
#include "Collecting/Unix/Linux/LinuxDiscoveryTesting.h"
#include "Collecting/Unix/Solaris/SolarisHostTesting.h"
#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Core/Framework/Credentials.h"
#include "Core/Framework/StaticState.h"
#include "Core/Net/NetTestSupport.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/OS/Linux/ShellFileBase.h"
#include "SessionRig.h"
#include "Support/ConsoleCapture.h"
#include "Support/FixedRandom.h"
#include "Support/Gate.h"
#include "Support/PLogReader.h"
#include "Support/RecordedHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/TestFiles.h"
#include "TargetFramework/Messaging/TargetCallback.h"

namespace Qorva::Test {
namespace {

// The host's steady activity: one disk, 4 CPUs of 100 jiffies a second a quarter busy, and
// major faults.
constexpr double ReadsPerSecond = 250.0;
constexpr double JiffiesPerSecond = 400.0;
constexpr double BusyShare = 0.25;
constexpr double FaultsPerSecond = 4.0;
constexpr double ReceivedPerSecond = 102400.0;
constexpr double SentPerSecond = 25600.0;

uint64_t Grown(uint64_t base, double perSecond, double at)
{
    return base + static_cast<uint64_t>(std::llround(perSecond * at));
}

// The console's last line is `line`; none says the run ends incomplete when it is empty.
void ExpectLastLine(std::string const& screen, std::string const& line)
{
    if (line.empty()) {
        EXPECT_EQ(screen.find("The run ends incomplete"), std::string::npos) << screen;
        return;
    }
    ASSERT_GE(screen.size(), line.size()) << screen;
    EXPECT_EQ(screen.substr(screen.size() - line.size()), line) << screen;
    EXPECT_EQ(Occurrences(screen, "The run ends incomplete"), 1) << screen;
}

// The counter files as the host's reads find them `at` seconds after the discovery's.
void Counters(RecordedHostFolder& layer, double at, std::string const& disk = "sdq")
{
    uint64_t const reads = Grown(500000, ReadsPerSecond, at);
    layer.File("/sys/block/" + disk + "/stat", std::to_string(reads) + " 0 " + std::to_string(reads * 8) + " " +
                                          std::to_string(reads) + " 0 0 0 0 0 0 0\n");
    uint64_t const busy = Grown(9000000, JiffiesPerSecond * BusyShare, at);
    uint64_t const idle = Grown(27000000, JiffiesPerSecond * (1.0 - BusyShare), at);
    layer.File("/proc/stat", "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(idle) + " 0 0 0 0 0 0\n");
    layer.File("/proc/meminfo", "MemFree:        123456 kB\n");
    layer.File("/proc/vmstat", "pgmajfault " + std::to_string(Grown(7000, FaultsPerSecond, at)) + "\n");
    // eth0 receives 100 KB a second and sends 25.
    layer.File("/proc/net/dev", "Inter-|   Receive\n face |bytes    packets\n  eth0: " +
                                    std::to_string(Grown(5000000, ReceivedPerSecond, at)) + " 10 0 0 0 0 0 0 " +
                                    std::to_string(Grown(7000000, SentPerSecond, at)) + " 20 0 0 0 0 0 0\n");
}

// How the session ends after its first poll.
enum class Ending
{
    // A session of 0 hours: the first poll ends it.
    AtItsTime,
    CtrlC,
    // A service manager's stop.
    Sigterm,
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

// A run of the application over recorded hosts: its folder (with the temporary folder), the
// console answers' pipe and the captured console; the hosts' reads stamped by readTicks.
class RecordedSessionTest : public ::testing::Test
{
protected:
    RecordedSessionTest()
    {
        RegisterLinuxSysStats();
        Shared<OstivMetaTag> tag = state.MetaTag();
        tag->_valid = true;
        tag->CollectorId = String("collector-7");
    }

    void OpenRun(char const* name)
    {
        directory = std::make_unique<TemporaryDirectory>(name);
        ::mkdir(directory->File("temp").c_str(), 0700);
        StaticState::Instance()->_tempDirectory = String(directory->File("temp"));
        ASSERT_EQ(::pipe2(answers, O_CLOEXEC), 0);
        console = std::make_unique<ConsoleCapture>(directory->File("console.txt"));
    }

    // After the application went: the console and the answers' pipe.
    void CloseRun()
    {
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

    // The host's reads are stamped by the test's clock.
    void StampReads(RecordedHost& host)
    {
        host.readClock = [this] { return DateTime(readTicks.load(), false); };
    }

    NetTest::NetState state;
    std::unique_ptr<TemporaryDirectory> directory;
    int answers[2] = {-1, -1};
    std::unique_ptr<ConsoleCapture> console;
    std::atomic<uint64_t> readTicks{0};
};

class FirstPollTest : public RecordedSessionTest
{
protected:
    ~FirstPollTest() override { End(); }

    // The run's application, host, console and files go.
    void End()
    {
        if (host != nullptr)
            host->CutConnection();
        host = nullptr;
        app.reset();
        CloseRun();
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
        ASSERT_NO_FATAL_FAILURE(OpenRun("firstpoll"));
        // Key 1 at the menu the discovery ends with begins the session.
        ASSERT_EQ(::write(answers[1], "1", 1), 1);
        app = std::make_unique<StopsWorkersFirst<FirstPollSessionApp>>(answers[0]);
        app->SetRunFlag(qorva::FlagConfigFromStdIn | qorva::FlagAutomate, true);
        app->_sessionMinutes = c.sessionMinutes;
        app->_outputName = String(directory->File("db1.qorva"));
        app->_outputNameIsDefault = false;
        host = new RecordedHost(NeverNull<TargetManager>(app.get()), Recording(c.pollAfter));
        readTicks = app->now.GetTicks();
        StampReads(*host);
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

    std::unique_ptr<FirstPollSessionApp> app;
    RecordedHost* host = nullptr;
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

// --- Several hosts: the session that ends at its first poll keeps every host whose poll was
// under way when the first result came; a host that gave nothing is named with its reason.

// What a held host's first poll does once the test lets it go.
enum class Fate
{
    Answers,
    // The host is given up during its poll, as a login that is lost for good.
    GivenUp,
    // The poll never comes back within the test.
    Silent,
};

// A recorded host whose polls wait at a gate: its poll is under way while another host's result
// reaches the application.
class HeldHost : public RecordedHost
{
public:
    using RecordedHost::RecordedHost;

    void Fetch(int sequence, DateTime time) override
    {
        gate.Pass();
        if (fate == Fate::GivenUp) {
            // Fatal: the target's status becomes the error status as it reports.
            SendError(String("Unexpected error with the SSH connection to server 'db3'. Try again."),
                      TargetErrorFatal);
            return;
        }
        RecordedHost::Fetch(sequence, time);
    }

    Fate fate = Fate::Answers;
    Gate gate;
};

// A root login to a Linux host with its disk and eth0; the discovery's files, then the first
// poll's, 120 s later.
std::string LinuxHostRecording(std::string const& folder, std::string const& name, std::string const& disk)
{
    RecordedHostFolder recording(folder);
    recording.Host(name);
    recording.Login("root");
    AddBlockEntries(recording, {{disk}});
    recording.Command("df -lPT", {DfHeaderLine});
    recording.Command("cat /proc/net/dev", {"Inter-|   Receive", " face |bytes    packets",
                                            "  eth0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"});
    recording.Command("ethtool eth0 | grep Speed | awk '{ print $2 }'", {"1000Mb/s"});
    recording.Command("ifconfig", {});
    Counters(recording, 0.0, disk);
    RecordedHostFolder first = recording.Poll(1);
    Counters(first, 120.0, disk);
    return recording.Path();
}

class SeveralHostsApp : public SessionApp
{
public:
    using SessionApp::SessionApp;

    // The disks are taken as discovered; the test begins the session itself.
    void OnAutheticationComplete(NeverNull<AuthenticationComplete> const&) override { ++discoveries; }

    std::atomic<int> discoveries{0};
};

struct SeveralHostsCase
{
    std::string name;
    int sessionMinutes;
    Ending ending;
    // What db2's and db3's first polls do; db1's comes back first.
    Fate db2, db3;
};

class SeveralHostsTest : public RecordedSessionTest
{
protected:
    static constexpr char const* Names[] = {"db1", "db2", "db3"};
    static constexpr char const* DiskNames[] = {"sdq", "sdr", "sds"};

    ~SeveralHostsTest() override { End(); }

    void End()
    {
        // A held poll goes on (and ends at once, its host closing) before the targets are closed.
        for (HeldHost* host : hosts)
            host->gate.Open();
        hosts.clear();
        app.reset();
        CloseRun();
    }

    std::string Recording(int i) { return LinuxHostRecording(directory->File(Names[i]), Names[i], DiskNames[i]); }

    // The three hosts discovered at the session clock's start, db2's and db3's polls held, and
    // the session begun.
    void Begin(SeveralHostsCase const& c)
    {
        ASSERT_NO_FATAL_FAILURE(OpenRun("severalhosts"));
        app = std::make_unique<StopsWorkersFirst<SeveralHostsApp>>(answers[0]);
        app->SetRunFlag(qorva::FlagAutomate, true);
        app->_sessionMinutes = c.sessionMinutes;
        app->_outputName = String(directory->File("db1.qorva"));
        app->_outputNameIsDefault = false;
        readTicks = app->now.GetTicks();
        for (int i = 0; i < 3; ++i) {
            auto* host = new HeldHost(NeverNull<TargetManager>(app.get()), Recording(i));
            StampReads(*host);
            if (i > 0)
                host->fate = i == 1 ? c.db2 : c.db3;
            else
                host->gate.Open();
            hosts.push_back(host);
            app->AddTarget(NeverNullTransfer<Target>(host));
            host->BeginAuthenticate(CanBeNull<Credentials>());
        }
        ASSERT_TRUE(Pump([&] { return app->discoveries.load() == 3; }));
        for (HeldHost* host : hosts)
            ASSERT_EQ(host->GetStatus(), UnixTarget::StatusReady);
        app->RunSession();
        ASSERT_EQ(app->_state.load(), qorva::AppPolling);
    }

    bool Pump(std::function<bool()> const& done) { return PumpAppUntil(*app, done, std::chrono::seconds(60)); }

    std::unique_ptr<SeveralHostsApp> app;
    std::vector<HeldHost*> hosts;
};

TEST_F(SeveralHostsTest, ASessionEndedAtItsFirstPollKeepsEveryHostWhosePollWasUnderWay)
{
    SeveralHostsCase const cases[] = {
        {"a session of 0 hours", 0, Ending::AtItsTime, Fate::Answers, Fate::Answers},
        {"Ctrl-C after the first table", 1440, Ending::CtrlC, Fate::Answers, Fate::Answers},
        {"a session of 0 hours with a host given up in its poll", 0, Ending::AtItsTime, Fate::Answers,
         Fate::GivenUp},
        {"Ctrl-C with a poll that never comes back", 1440, Ending::CtrlC, Fate::Answers, Fate::Silent},
        {"SIGTERM with a poll that never comes back", 1440, Ending::Sigterm, Fate::Answers, Fate::Silent},
    };
    for (SeveralHostsCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(c);
        // The first poll of every host, 120 s after their discovery: db1's comes back first.
        app->now.AddSeconds(120);
        readTicks = app->now.GetTicks();
        app->Tick();
        ASSERT_TRUE(Pump([&] { return app->PollsHandled() == 1; }));
        ASSERT_TRUE(hosts[1]->gate.WaitForArrivals(1));
        ASSERT_TRUE(hosts[2]->gate.WaitForArrivals(1));
        if (c.ending == Ending::CtrlC)
            app->OnSignalInt();
        if (c.ending == Ending::Sigterm)
            app->OnStopSignal();
        ASSERT_TRUE(Pump([&] { return app->_endAwaitsPolls.load(); }));
        uint64_t const endBegan = app->now.GetTicks();
        // The bound of the wait: a stop signal's, or the one a running fetch is given.
        int const bound = c.ending == Ending::Sigterm ? qorva::StopSignalWaitSeconds : Target::CloseWaitSeconds;
        // The session's end waits; no later poll begins meanwhile (a target is polled at every
        // 24th tick of the clock).
        int const ticks = std::min(24, bound / TargetManager::TimerPeriodSeconds - 1);
        for (int tick = 0; tick < ticks; ++tick) {
            app->now.AddSeconds(TargetManager::TimerPeriodSeconds);
            app->Tick();
        }
        app->MessagePumpAwake();
        EXPECT_EQ(app->_state.load(), qorva::AppPolling);
        EXPECT_FALSE(app->_exitRequested.load());
        EXPECT_EQ(console->Text().find("Monitor session is now complete."), std::string::npos);
        EXPECT_EQ(hosts[0]->Polls(), 1);

        hosts[1]->gate.Open();
        if (c.db3 != Fate::Silent) {
            hosts[2]->gate.Open();
        } else {
            ASSERT_TRUE(Pump([&] { return app->PollsHandled() == 2; }));
            // Still waiting for db3 until the bound.
            uint64_t const second = 10000000;
            app->now = DateTime(endBegan + (bound - 1) * second, false);
            app->CheckSessionTime();
            app->MessagePumpAwake();
            EXPECT_FALSE(app->_exitRequested.load());
            // The message loop looks again when the bound is reached, not a check period later.
            EXPECT_EQ(app->SessionWaitMs(), 1000u);
            app->now = DateTime(endBegan + bound * second, false);
            app->CheckSessionTime();
        }
        ASSERT_TRUE(Pump([&] { return app->_exitRequested.load(); }));
        // A host given up during the end's wait leaves the session incomplete, said last.
        bool const incomplete = c.db3 == Fate::GivenUp;
        EXPECT_EQ(app->_exitCode, incomplete ? qorva::ExitIncomplete : qorva::ExitDone);

        std::string const screen = console->Text();
        ExpectLastLine(screen, incomplete ? "Given up during the session: db3. The run ends incomplete (exit status 2).\n"
                                          : "");
        std::vector<std::string> kept = {"db1", "db2", "db3"};
        std::vector<std::string> disks = {"sdq", "sdr", "sds"};
        if (c.db3 != Fate::Answers) {
            kept.pop_back();
            disks.pop_back();
        }
        // Each kept host's machine, disk and interface, each with the sample measured over the
        // 120 s since the discovery.
        LogSummary const summary = ReadLog(directory->File("db1.qorva"));
        EXPECT_EQ(summary.All("machine"), kept);
        EXPECT_EQ(summary.All("device"), disks);
        EXPECT_EQ(summary.All("interface"), std::vector<std::string>(kept.size(), "eth0"));
        EXPECT_TRUE(summary.All("unheld").empty());
        std::vector<std::string> const entries = summary.All("entry");
        int machineEntries = 0, diskEntries = 0, interfaceEntries = 0;
        for (std::string const& entry : entries) {
            if (entry.rfind("<macentry ", 0) == 0) {
                ++machineEntries;
                EXPECT_NE(entry.find(" cpu=\"25.0\""), std::string::npos) << entry;
            } else if (entry.rfind("<entry ", 0) == 0) {
                ++diskEntries;
                EXPECT_NE(entry.find(" ri=\"250.0\""), std::string::npos) << entry;
            } else if (entry.rfind("<netentry ", 0) == 0) {
                ++interfaceEntries;
                EXPECT_NE(entry.find("\"100.0\""), std::string::npos) << entry;
                EXPECT_NE(entry.find("\"25.0\""), std::string::npos) << entry;
            }
        }
        EXPECT_EQ(machineEntries, static_cast<int>(kept.size()));
        EXPECT_EQ(diskEntries, static_cast<int>(kept.size()));
        EXPECT_EQ(interfaceEntries, static_cast<int>(kept.size()));

        // Every kept host's table came before the end's lines; the host left out is named with
        // its reason, before the log's name.
        size_t const generated = screen.find("db1.qorva generated.");
        ASSERT_NE(generated, std::string::npos) << screen;
        size_t const complete = screen.find("Monitor session is now complete.");
        EXPECT_EQ(complete != std::string::npos, c.ending == Ending::AtItsTime);
        for (std::string const& host : kept) {
            size_t const table = screen.find("\n" + host + "\n");
            EXPECT_LT(table, std::min(complete, generated)) << host;
            EXPECT_EQ(screen.find("Server " + host + " has no records"), std::string::npos) << host;
        }
        std::string const leftOut =
            c.db3 == Fate::GivenUp
                ? "Server db3 has no records and is not in the log. The error it reported: Unexpected error with the "
                  "SSH connection to server 'db3'. Try again.\n"
                : "Server db3 has no records and is not in the log: its poll had not come back " +
                      std::to_string(bound) + " seconds after the session's end began.\n";
        size_t const named = screen.find(leftOut);
        EXPECT_EQ(named != std::string::npos, c.db3 != Fate::Answers) << screen;
        if (named != std::string::npos) {
            EXPECT_LT(named, generated);
        }
        End();
    }
}

// --- Every kind of host: a Linux host measures at its first poll, but a Solaris host's loops and
// an HP-UX host's sar give their first figures a period after they start. A session that ends at
// its first poll waits for those (saying so), polls those hosts until the figures came, and keeps
// every host's machine, disks and interfaces with a sample; a host whose figures never come is
// waited for no longer than the period and the margin, and named.

// The plain Solaris host sol1 (c0t0d0, e1000g0) of the Solaris suites.
struct SolarisRecordings : SolarisTest
{
    static SolarisRecording Plain() { return PlainHost(); }
    void TestBody() override {}
};

// A recorded host whose poll's job, once it has handed its results over, waits at a gate: the
// session's end sees the results before the job is over.
class LingeringHost : public RecordedHost
{
public:
    using RecordedHost::RecordedHost;

    void Fetch(int sequence, DateTime time) override
    {
        RecordedHost::Fetch(sequence, time);
        gate.Pass();
    }

    Gate gate;
};

class EveryKindTest : public RecordedSessionTest
{
protected:
    // The host polls (counting the discovery's as 0) whose loop files hold their first pass.
    static constexpr int FirstPassPoll = 3;

    EveryKindTest()
    {
        RegisterSolaris();
        RegisterHpUx11_3();
    }
    ~EveryKindTest() override
    {
        End();
        RegisterUnixVariant(UnixVariantKind::Solaris, nullptr);
        RegisterUnixVariant(UnixVariantKind::HpUx, nullptr);
    }

    void End()
    {
        for (RecordedHost* host : hosts)
            host->CutConnection();
        if (lingering != nullptr)
            lingering->gate.Open();
        lingering = nullptr;
        hosts.clear();
        app.reset();
        CloseRun();
    }

    // sol1: the files of its vmstat loop (started at the discovery) and of its disk's loop
    // (started by the first poll) hold no pass before the third poll.
    std::string SolarisHost()
    {
        SolarisRecording recording = SolarisRecordings::Plain();
        std::string const diskRead = "cat '" + DiskFile("c0t0d0") + "'";
        for (std::string const& read : {std::string(VmstatRead), diskRead}) {
            recording.sequences.erase(read);
            recording.discovery[read] = Lines{};
        }
        recording.polls[FirstPassPoll][VmstatRead] = LoopFile(1, "524288 75");
        recording.polls[FirstPassPoll][diskRead] = LoopFile(1, IostatInterval("c0t0d0", 0, 1, 0, 2));
        std::string const folder = directory->File("sol1");
        recording.Write(folder);
        return folder;
    }

    // hp1: the sampler's results are not there before the third poll, or never.
    std::string HpUxHost(bool samplerWrites)
    {
        RecordedHostFolder folder(directory->File("hp1"));
        StandardHpUxHost(folder);
        std::string const results = "re:outfile=(" + TempName + ")\\.results; cat \\$outfile";
        folder.Command(results, {"cat: cannot open /tmp/ostiv.1.tmp.results: No such file or directory"});
        if (samplerWrites) {
            RecordedHostFolder first = folder.Poll(FirstPassPoll);
            first.Command(results, {"disk3 12.00 0.50 10 30 400 1.20 4.50", "cpu", "94", "done", "1"});
        }
        return folder.Path();
    }

    // The three hosts discovered and the session begun.
    void Begin(int sessionMinutes, bool samplerWrites)
    {
        ASSERT_NO_FATAL_FAILURE(OpenRun("everykind"));
        app = std::make_unique<StopsWorkersFirst<SeveralHostsApp>>(answers[0]);
        app->SetRunFlag(qorva::FlagAutomate, true);
        app->_sessionMinutes = sessionMinutes;
        app->_outputName = String(directory->File("kinds.qorva"));
        app->_outputNameIsDefault = false;
        readTicks = app->now.GetTicks();
        for (std::string const& folder :
             {LinuxHostRecording(directory->File("db1"), "db1", "sdq"), SolarisHost(), HpUxHost(samplerWrites)}) {
            NeverNull<TargetManager> const manager(app.get());
            // hp1's first poll lingers.
            RecordedHost* host = hosts.size() < 2 ? new RecordedHost(manager, folder)
                                                  : (lingering = new LingeringHost(manager, folder));
            StampReads(*host);
            hosts.push_back(host);
            app->AddTarget(NeverNullTransfer<Target>(host));
            host->BeginAuthenticate(CanBeNull<Credentials>());
        }
        ASSERT_TRUE(Pump([&] { return app->discoveries.load() == 3; }));
        for (RecordedHost* host : hosts)
            ASSERT_EQ(host->GetStatus(), UnixTarget::StatusReady) << Text(host->GetDisplayName());
        app->RunSession();
        ASSERT_EQ(app->_state.load(), qorva::AppPolling);
    }

    // The session clock `seconds` on, and the session looked at as the message loop does.
    void Later(int seconds)
    {
        app->now.AddSeconds(seconds);
        readTicks = app->now.GetTicks();
        app->CheckSessionTime();
    }

    // Until sol1 and hp1 have been polled `polls` times, and those polls have been handled.
    bool PolledTimes(int polls)
    {
        return Pump([&] {
            return hosts[1]->Polls() == polls && hosts[2]->Polls() == polls && !hosts[1]->IsFetchOutstanding() &&
                   !hosts[2]->IsFetchOutstanding() && app->PollsHandled() == 1 + 2 * polls;
        });
    }

    bool Pump(std::function<bool()> const& done) { return PumpAppUntil(*app, done, std::chrono::seconds(60)); }

    // The end said it waits up to `seconds` for the hosts' first figures, and that Ctrl-C ends
    // the wait, the polls under way still taken for a stop signal's bound.
    bool WaitSaid(int seconds, std::vector<std::string> const& hosts = {"sol1", "hp1"})
    {
        for (std::string const& host : hosts) {
            std::string const said = "The session's end waits up to " + std::to_string(seconds) +
                                     " seconds for the first figures of " + host +
                                     ": its tools give them one period after they start. Press Ctrl-C to end this "
                                     "wait now; the log is then written without them, once the polls still under "
                                     "way, if any, have come back (20 seconds at most).\n";
            if (!Pump([&] { return console->Text().find(said) != std::string::npos; })) {
                ADD_FAILURE() << "not said: " << said << console->Text();
                return false;
            }
        }
        return true;
    }

    // The line of a poll that brought none of the first figures the host's tools owe, up to the
    // time they are due.
    static std::string FiguresDueLine(std::string const& host)
    {
        return "\n" + host + ": no figures yet; its tools give their first ones one period after they start, at ";
    }

    // The logins' file names of sol1, known in advance.
    ScopedFixedRandom fixedRandom{StaticState::Live(), FixedLoginDraw};
    std::unique_ptr<SeveralHostsApp> app;
    std::vector<RecordedHost*> hosts;
    LingeringHost* lingering = nullptr;
};

TEST_F(EveryKindTest, ASessionEndedAtItsFirstPollWaitsForTheFirstFiguresOfEveryKindOfHost)
{
    struct Row
    {
        char const* name;
        int sessionMinutes;
        Ending ending;
        bool samplerWrites;
    } const rows[] = {
        {"a session of 0 hours", 0, Ending::AtItsTime, true},
        {"Ctrl-C after the first table", 1440, Ending::CtrlC, true},
        {"a session of 0 hours with a sampler that never writes", 0, Ending::AtItsTime, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Begin(row.sessionMinutes, row.samplerWrites);
        // The first poll of every host, 120 s after their discovery.
        app->now.AddSeconds(120);
        readTicks = app->now.GetTicks();
        app->Tick();
        ASSERT_TRUE(Pump([&] { return app->PollsHandled() == 3; }));
        ASSERT_TRUE(lingering->gate.WaitForArrivals(1));
        if (row.ending == Ending::CtrlC)
            app->OnSignalInt();
        // hp1's results are in, its poll's job is not over: the end waits for it before it can know
        // what hp1's tools owe.
        ASSERT_TRUE(Pump([&] { return app->_endAwaitsPolls.load(); }));
        app->MessagePumpAwake();
        EXPECT_EQ(app->_state.load(), qorva::AppPolling);
        lingering->gate.Open();
        // The end says what it waits for: the loops' period and the margin.
        ASSERT_TRUE(WaitSaid(150));
        EXPECT_EQ(console->Text().find("db1: its tools"), std::string::npos);
        // A tick later they are polled again, in case their tools are quicker than their period;
        // nothing yet.
        Later(TargetManager::TimerPeriodSeconds);
        ASSERT_TRUE(PolledTimes(2));
        app->MessagePumpAwake();
        EXPECT_FALSE(app->_exitRequested.load());
        // Due: polled once more.
        Later(120 - TargetManager::TimerPeriodSeconds);
        ASSERT_TRUE(Pump([&] { return hosts[2]->Polls() == 3; }));
        if (!row.samplerWrites) {
            // The bound: hp1's first figures had their period and the margin.
            ASSERT_TRUE(PolledTimes(3));
            Later(29);
            app->MessagePumpAwake();
            EXPECT_FALSE(app->_exitRequested.load());
            Later(1);
        }
        ASSERT_TRUE(Pump([&] { return app->_exitRequested.load(); }));
        EXPECT_EQ(app->_exitCode, qorva::ExitDone);
        EXPECT_EQ(hosts[0]->Polls(), 1);

        std::string const screen = console->Text();
        std::vector<std::string> machines = {"db1", "sol1", "hp1"};
        std::vector<std::string> disks = {"sdq", "c0t0d0", "disk3", "disk5"};
        std::string const notCome = "The first figures of hp1 had not come 150 seconds after the session's end began; "
                                    "the session ends without them.\n";
        std::string const named = "Server hp1 has no records and is not in the log: its polls came back without a "
                                  "sample of its machine, disks or interfaces (the trace names the cause of each).\n";
        EXPECT_EQ(screen.find(notCome) != std::string::npos, !row.samplerWrites) << screen;
        EXPECT_EQ(screen.find(named) != std::string::npos, !row.samplerWrites) << screen;
        if (!row.samplerWrites) {
            machines.pop_back();
            disks.resize(2);
            EXPECT_LT(screen.find(notCome), screen.find(named));
        }
        EXPECT_EQ(Occurrences(screen, "has no records"), row.samplerWrites ? 0 : 1) << screen;
        // No poll that brought no figure showed a table: the first poll says in one line when the
        // figures are due, the end's polls for them say nothing; the table is the poll's that
        // brought them.
        for (std::string const host : {"sol1", "hp1"})
            EXPECT_EQ(Occurrences(screen, FiguresDueLine(host)), 1) << screen;
        EXPECT_EQ(Occurrences(screen, "\nsol1\n"), 1) << screen;
        EXPECT_EQ(Occurrences(screen, "\nhp1\n"), row.samplerWrites ? 1 : 0) << screen;
        EXPECT_EQ(screen.find("without a sample of its CPU"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("finalized...\n") != std::string::npos, row.ending == Ending::AtItsTime) << screen;

        // Every machine, disk and interface with a sample.
        LogSummary const summary = ReadLog(directory->File("kinds.qorva"));
        EXPECT_EQ(summary.All("machine"), machines);
        EXPECT_EQ(summary.All("device"), disks);
        EXPECT_EQ(summary.All("interface"), (std::vector<std::string>{"eth0", "e1000g0"}));
        int machineEntries = 0, diskEntries = 0, interfaceEntries = 0;
        for (std::string const& entry : summary.All("entry")) {
            machineEntries += entry.rfind("<macentry ", 0) == 0 ? 1 : 0;
            diskEntries += entry.rfind("<entry ", 0) == 0 ? 1 : 0;
            interfaceEntries += entry.rfind("<netentry ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(machineEntries, static_cast<int>(machines.size()));
        EXPECT_EQ(diskEntries, static_cast<int>(disks.size()));
        EXPECT_GE(interfaceEntries, 2);
        End();
    }
}

// The end's wait for first figures is cut short: a service manager's stop (SIGTERM, its SIGKILL
// following 90 s later) has the log written 20 s after it, a second Ctrl-C at once. The log keeps
// what was collected until then, the hosts' figures that came within the bound among it, and
// what it lacks is named.
TEST_F(EveryKindTest, AStopSignalOrASecondCtrlCEndsTheWaitForFirstFiguresWithWhatWasCollected)
{
    enum class Signal
    {
        None,
        Sigterm,
        CtrlC,
    };
    struct Row
    {
        char const* name;
        int sessionMinutes;
        // What ends the session (None: its time) and what comes once its end waits.
        Signal ending;
        Signal duringWait;
        // The seconds the end says it waits at most.
        int waitSaid;
        // The clock runs tick by tick to the bound, and sol1's figures come at its third poll
        // within it; else the clock jumps to the bound's last second.
        bool sol1WithinBound;
    } const rows[] = {
        {"SIGTERM right after the first table, its SIGKILL due 90 s later", 1440, Signal::Sigterm, Signal::None, 20,
         true},
        {"SIGTERM during the wait of a session of 0 hours", 0, Signal::None, Signal::Sigterm, 150, false},
        {"a second Ctrl-C during the wait", 1440, Signal::CtrlC, Signal::CtrlC, 150, false},
    };
    auto send = [this](Signal signal) {
        if (signal == Signal::Sigterm)
            app->OnStopSignal();
        else if (signal == Signal::CtrlC)
            app->OnSignalInt();
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // hp1's sampler never writes: nothing but the end's bound ends the wait for it.
        Begin(row.sessionMinutes, false);
        app->now.AddSeconds(120);
        readTicks = app->now.GetTicks();
        app->Tick();
        ASSERT_TRUE(Pump([&] { return app->PollsHandled() == 3; }));
        ASSERT_TRUE(lingering->gate.WaitForArrivals(1));
        send(row.ending);
        ASSERT_TRUE(Pump([&] { return app->_endAwaitsPolls.load(); }));
        lingering->gate.Open();
        ASSERT_TRUE(WaitSaid(row.waitSaid));
        send(row.duringWait);
        std::string const bounded = "Stop signal: the session's end waits at most 20 more seconds for the hosts, then "
                                    "writes the log with what was collected.\n";
        if (row.duringWait == Signal::Sigterm) {
            ASSERT_TRUE(Pump([&] { return console->Text().find(bounded) != std::string::npos; }));
        }
        bool const cut = row.duringWait == Signal::CtrlC;
        if (row.sol1WithinBound) {
            // Meanwhile the end polls sol1 and hp1 for their figures: sol1's come at its third poll.
            Later(TargetManager::TimerPeriodSeconds);
            ASSERT_TRUE(PolledTimes(2));
            Later(10);
            ASSERT_TRUE(PolledTimes(3));
            Later(4);
        } else if (!cut) {
            Later(19);
            ASSERT_TRUE(PolledTimes(2));
        }
        if (!cut) {
            app->MessagePumpAwake();
            EXPECT_FALSE(app->_exitRequested.load());
            Later(1);
        }
        // The log is written 20 s after a SIGTERM, long before its SIGKILL; at once after a second
        // Ctrl-C, the clock not moved.
        ASSERT_TRUE(Pump([&] { return app->_exitRequested.load(); }));
        EXPECT_EQ(app->_exitCode, qorva::ExitDone);

        std::string const screen = console->Text();
        int const waited = cut ? 0 : 20;
        for (std::string const host : {"sol1", "hp1"}) {
            std::string const notCome = "The first figures of " + host + " had not come " + std::to_string(waited) +
                                        " seconds after the session's end began; the session ends without them.\n";
            EXPECT_EQ(screen.find(notCome) != std::string::npos, !row.sol1WithinBound || host == "hp1") << screen;
        }
        EXPECT_NE(screen.find("Server hp1 has no records and is not in the log: its polls came back without a "
                              "sample of its machine, disks or interfaces (the trace names the cause of each).\n"),
                  std::string::npos)
            << screen;
        EXPECT_EQ(screen.find("Disk c0t0d0 of server sol1 has no records and is not in the log") != std::string::npos,
                  !row.sol1WithinBound)
            << screen;
        EXPECT_EQ(Occurrences(screen, bounded), row.duringWait == Signal::Sigterm ? 1 : 0) << screen;
        EXPECT_EQ(Occurrences(screen, "Ctrl-C: the session's end waits no longer for the hosts; the log is written now "
                                      "with what was collected, and what it lacks is named.\n"),
                  cut ? 1 : 0)
            << screen;
        EXPECT_EQ(screen.find("being written"), std::string::npos) << screen;
        EXPECT_EQ(Occurrences(screen, "\nsol1\n"), row.sol1WithinBound ? 1 : 0) << screen;
        EXPECT_EQ(Occurrences(screen, "\nhp1\n"), 0) << screen;

        // The Linux host's sample, and sol1's figures that came within the bound.
        LogSummary const summary = ReadLog(directory->File("kinds.qorva"));
        std::vector<std::string> machineEntries;
        for (std::string const& entry : summary.All("entry"))
            if (entry.rfind("<macentry ", 0) == 0)
                machineEntries.push_back(entry);
        std::vector<std::string> const disks = {"sdq", "c0t0d0"};
        EXPECT_EQ(summary.All("device"),
                  std::vector<std::string>(disks.begin(), disks.begin() + (row.sol1WithinBound ? 2 : 1)));
        EXPECT_EQ(machineEntries.size(), row.sol1WithinBound ? 2u : 1u);
        ASSERT_FALSE(machineEntries.empty());
        EXPECT_NE(machineEntries[0].find(" cpu=\"25.0\""), std::string::npos) << machineEntries[0];
        End();
    }
}

// --- A Ctrl-C during the end's wait ends the wait for what the hosts' tools owe, never a poll
// already under way: that poll is still taken for a stop signal's bound, and a further press ends
// that wait too. Each wait is said as it begins.

// A recorded host whose polls from the `heldFrom`-th on wait at a gate: a later poll is under way
// while another host's result reaches the application.
class LaterPollHeld : public RecordedHost
{
public:
    LaterPollHeld(NeverNull<TargetManager> const& manager, std::string const& folder, int from)
        : RecordedHost(manager, folder), heldFrom(from)
    {
    }

    void Fetch(int sequence, DateTime time) override
    {
        if (++fetches >= heldFrom)
            gate.Pass();
        RecordedHost::Fetch(sequence, time);
    }

    int const heldFrom;
    std::atomic<int> fetches{0};
    Gate gate;
};

// A recorded host whose `heldFrom`-th poll waits in its first access to a file of the host until
// the test lets it go: the poll is caught inside a command, holding what such a command holds
// (the host's lock among them). Never longer than a real command's bound: a read still held then
// gives the host up, as such a command does.
class CommandHeldHost : public RecordedHost
{
public:
    CommandHeldHost(NeverNull<TargetManager> const& manager, std::string const& folder, int from)
        : RecordedHost(manager, folder), heldFrom(from)
    {
    }

    void Fetch(int sequence, DateTime time) override
    {
        _holdNext = ++fetches == heldFrom;
        RecordedHost::Fetch(sequence, time);
    }

    NeverNullTransfer<ShellFileBase> AllocShellFileBase() override
    {
        return NeverNullTransfer<ShellFileBase>(new HeldFile(*this, RecordedHost::AllocShellFileBase().Release()));
    }

    // The held read goes on: it answers, or the host is given up in it.
    void Release(bool giveUp)
    {
        _giveUp = giveUp;
        gate.Open();
    }

    static constexpr char const* GivenUpText = "The command 'cat /sys/block/sdq/stat' on db1 never ended: it waits for "
                                               "input that never comes, or hangs. The host is given up.";

    int const heldFrom;
    std::atomic<int> fetches{0};
    Gate gate;

private:
    class HeldFile : public ShellFileBase
    {
    public:
        HeldFile(CommandHeldHost& host, ShellFileBase* file) : _host(host), _file(file) {}
        bool DoesExistWithReadAccess(IString const& path) override
        {
            _host.HoldHere();
            return _file->DoesExistWithReadAccess(path);
        }
        bool DoesExist(IString const& path) override
        {
            _host.HoldHere();
            return _file->DoesExist(path);
        }
        int Open(IString const& path) override
        {
            _host.HoldHere();
            return _file->Open(path);
        }
        bool ReadLine(String& line) override { return _file->ReadLine(line); }

    private:
        CommandHeldHost& _host;
        std::unique_ptr<ShellFileBase> _file;
    };

    void HoldHere()
    {
        if (!_holdNext)
            return;
        _holdNext = false;
        if (gate.PassWithin(DefaultDeadline) && !_giveUp)
            return;
        SendError(String(GivenUpText), TargetErrorFatal);
        CutConnection();
    }

    // The poll's job thread alone reads and writes it.
    bool _holdNext = false;
    std::atomic<bool> _giveUp{false};
};

class EndPressTest : public EveryKindTest
{
protected:
    ~EndPressTest() override { OpenGates(); }

    void OpenGates()
    {
        for (HeldHost* host : held)
            host->gate.Open();
        held.clear();
        for (LaterPollHeld* host : heldLater)
            host->gate.Open();
        heldLater.clear();
        if (heldInCommand != nullptr)
            heldInCommand->Release(false);
        heldInCommand = nullptr;
    }

    void End()
    {
        OpenGates();
        EveryKindTest::End();
    }

    // db1 and db2 (Linux) and hp1 (whose sampler never writes) discovered, each poll held at its
    // host's gate, and the session begun.
    void Begin(int sessionMinutes)
    {
        ASSERT_NO_FATAL_FAILURE(OpenRun("endpress"));
        app = std::make_unique<StopsWorkersFirst<SeveralHostsApp>>(answers[0]);
        app->SetRunFlag(qorva::FlagAutomate, true);
        app->_sessionMinutes = sessionMinutes;
        app->_outputName = String(directory->File("press.qorva"));
        app->_outputNameIsDefault = false;
        readTicks = app->now.GetTicks();
        for (std::string const& folder : {LinuxHostRecording(directory->File("db1"), "db1", "sdq"),
                                          LinuxHostRecording(directory->File("db2"), "db2", "sdr"), HpUxHost(false)}) {
            auto* host = new HeldHost(NeverNull<TargetManager>(app.get()), folder);
            StampReads(*host);
            hosts.push_back(host);
            held.push_back(host);
            app->AddTarget(NeverNullTransfer<Target>(host));
            host->BeginAuthenticate(CanBeNull<Credentials>());
        }
        ASSERT_TRUE(Pump([&] { return app->discoveries.load() == 3; }));
        for (RecordedHost* host : hosts)
            ASSERT_EQ(host->GetStatus(), UnixTarget::StatusReady) << Text(host->GetDisplayName());
        app->RunSession();
        ASSERT_EQ(app->_state.load(), qorva::AppPolling);
    }

    // The host's held poll goes on; true once its result was handled and its job is over.
    bool Release(size_t host, int pollsHandled)
    {
        held[host]->gate.Open();
        return Pump([&] { return app->PollsHandled() == pollsHandled && !hosts[host]->IsFetchOutstanding(); });
    }

    static std::string PollsAwaitedLine(std::string const& names)
    {
        return "The session's end waits up to 190 seconds for the polls under way of " + names +
               ", so that the log holds them. At a Ctrl-C it waits 20 seconds more at most, and at a further Ctrl-C "
               "no longer; the log is then written without what has not come back.\n";
    }

    // How db1's and db2's second polls are held.
    enum class Hold
    {
        // Both wait at their hosts' gates before they begin.
        BeforeThePoll,
        // db1's waits inside its first read, db2's is not held.
        InACommand,
    };

    // db1 and db2 (Linux) discovered, each with a second poll's files (the counters an hour after
    // the discovery's) and that poll held, and the session begun.
    void BeginLaterPolls(int sessionMinutes, Hold hold = Hold::BeforeThePoll)
    {
        ASSERT_NO_FATAL_FAILURE(OpenRun("endlater"));
        app = std::make_unique<StopsWorkersFirst<SeveralHostsApp>>(answers[0]);
        app->SetRunFlag(qorva::FlagAutomate, true);
        app->_sessionMinutes = sessionMinutes;
        app->_outputName = String(directory->File("later.qorva"));
        app->_outputNameIsDefault = false;
        readTicks = app->now.GetTicks();
        for (auto const& [name, disk] : {std::pair{"db1", "sdq"}, std::pair{"db2", "sdr"}}) {
            std::string const folder = LinuxHostRecording(directory->File(name), name, disk);
            RecordedHostFolder second = RecordedHostFolder(folder).Poll(2);
            Counters(second, SecondPollAt, disk);
            NeverNull<TargetManager> const manager(app.get());
            RecordedHost* host = nullptr;
            if (hold == Hold::BeforeThePoll)
                host = heldLater.emplace_back(new LaterPollHeld(manager, folder, 2));
            else if (hosts.empty())
                host = heldInCommand = new CommandHeldHost(manager, folder, 2);
            else
                host = new RecordedHost(manager, folder);
            StampReads(*host);
            hosts.push_back(host);
            app->AddTarget(NeverNullTransfer<Target>(host));
            host->BeginAuthenticate(CanBeNull<Credentials>());
        }
        ASSERT_TRUE(Pump([&] { return app->discoveries.load() == 2; }));
        for (RecordedHost* host : hosts)
            ASSERT_EQ(host->GetStatus(), UnixTarget::StatusReady) << Text(host->GetDisplayName());
        app->RunSession();
        ASSERT_EQ(app->_state.load(), qorva::AppPolling);
    }

    // The first polls, at the session's first tick, come back; the poll clock then runs to the
    // second ones, which begin.
    void PollFirstThenBeginSecond()
    {
        app->now.AddSeconds(120);
        readTicks = app->now.GetTicks();
        app->Tick();
        ASSERT_TRUE(Pump([&] {
            return app->PollsHandled() == 2 && !hosts[0]->IsFetchOutstanding() && !hosts[1]->IsFetchOutstanding();
        }));
        app->now.AddSeconds(SecondPollAt - 120 - 120);
        for (int tick = 0; tick < 120 / TargetManager::TimerPeriodSeconds; ++tick) {
            app->now.AddSeconds(TargetManager::TimerPeriodSeconds);
            readTicks = app->now.GetTicks();
            app->Tick();
        }
    }

    // Seconds from the discovery (and the session's start) to the second poll: a session of an
    // hour is up at it.
    static constexpr int SecondPollAt = 3600;

    std::vector<HeldHost*> held;
    std::vector<LaterPollHeld*> heldLater;
    CommandHeldHost* heldInCommand = nullptr;
};

TEST_F(EndPressTest, ACtrlCDuringTheEndsWaitTakesThePollsUnderWayForAStopSignalsBoundAndASecondEndsThatWait)
{
    struct Row
    {
        char const* name;
        int sessionMinutes;
        // Seconds on the session's clock from the press that ends the wait for hp1's figures to
        // db1's result: its poll takes that long; -1: it never comes back.
        int db1After;
        // A second press, this many seconds after the first.
        int secondPressAfter;
    } const rows[] = {
        // A person reading the first-figures line while the Linux host's first poll, slow on a
        // busy host, is still under way.
        {"Ctrl-C at the first-figures line of a session of 0 hours; the Linux poll comes back 6 s later", 0, 6, -1},
        {"a second press ends the wait for the Linux poll", 0, -1, 2},
        {"Ctrl-C ends a session, the Linux poll never comes back, a press at the first-figures line", 1440, -1, -1},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        bool const zeroHours = row.sessionMinutes == 0;
        Begin(row.sessionMinutes);
        app->now.AddSeconds(120);
        readTicks = app->now.GetTicks();
        app->Tick();
        for (HeldHost* host : held)
            ASSERT_TRUE(host->gate.WaitForArrivals(1));
        // hp1's first poll comes back first: it ends a session of 0 hours, db1's and db2's polls
        // under way.
        ASSERT_TRUE(Release(2, 1));
        if (!zeroHours) {
            ASSERT_TRUE(Release(1, 2));
            app->OnSignalInt();
        }
        std::string const awaited = zeroHours ? "db1, db2" : "db1";
        ASSERT_TRUE(Pump([&] { return console->Text().find(PollsAwaitedLine(awaited)) != std::string::npos; }))
            << console->Text();
        ASSERT_TRUE(WaitSaid(150, {"hp1"}));
        if (zeroHours) {
            ASSERT_TRUE(Release(1, 2));
        }

        // The press the first-figures line invites: db1's poll is under way.
        app->OnSignalInt();
        std::string const taken = "Ctrl-C: the session's end waits for nothing but the polls under way of db1, and "
                                  "for them 20 seconds more at most; the log is then written with what was collected. "
                                  "A further Ctrl-C ends this wait too.\n";
        ASSERT_TRUE(Pump([&] { return console->Text().find(taken) != std::string::npos; })) << console->Text();
        int waited = 0;
        if (row.secondPressAfter >= 0) {
            Later(row.secondPressAfter);
            waited = row.secondPressAfter;
            app->MessagePumpAwake();
            EXPECT_FALSE(app->_exitRequested.load());
            app->OnSignalInt();
        } else if (row.db1After >= 0) {
            Later(row.db1After);
            waited = row.db1After;
            app->MessagePumpAwake();
            EXPECT_FALSE(app->_exitRequested.load());
            held[0]->gate.Open();
        } else {
            // Still taken until the bound, 20 s after the press; no later.
            Later(19);
            app->MessagePumpAwake();
            EXPECT_FALSE(app->_exitRequested.load());
            Later(1);
            waited = 20;
        }
        ASSERT_TRUE(Pump([&] { return app->_exitRequested.load(); }));
        EXPECT_EQ(app->_exitCode, qorva::ExitDone);

        std::string const screen = console->Text();
        bool const db1Kept = row.db1After >= 0;
        EXPECT_EQ(Occurrences(screen, PollsAwaitedLine(awaited)), 1) << screen;
        EXPECT_EQ(Occurrences(screen, taken), 1) << screen;
        EXPECT_EQ(Occurrences(screen, "Ctrl-C: the session's end waits no longer for the hosts; the log is written now "
                                      "with what was collected, and what it lacks is named.\n"),
                  row.secondPressAfter >= 0 ? 1 : 0)
            << screen;
        EXPECT_NE(screen.find("The first figures of hp1 had not come " + std::to_string(waited) +
                              " seconds after the session's end began; the session ends without them.\n"),
                  std::string::npos)
            << screen;
        std::string const db1LeftOut = "Server db1 has no records and is not in the log: its poll had not come back " +
                                       std::to_string(waited) + " seconds after the session's end began.\n";
        EXPECT_EQ(screen.find(db1LeftOut) != std::string::npos, !db1Kept) << screen;
        EXPECT_EQ(screen.find("Monitor session is now complete.") != std::string::npos, zeroHours) << screen;
        // hp1's first poll brought no figure: one line says when they are due, no table.
        EXPECT_EQ(Occurrences(screen, FiguresDueLine("hp1")), 1) << screen;
        EXPECT_EQ(Occurrences(screen, "\nhp1\n"), 0) << screen;

        // The Linux hosts' samples, db1's among them when its poll came back within the bound.
        std::vector<std::string> kept = {"db1", "db2"};
        if (!db1Kept)
            kept.erase(kept.begin());
        LogSummary const summary = ReadLog(directory->File("press.qorva"));
        EXPECT_EQ(summary.All("machine"), kept);
        int machineEntries = 0;
        for (std::string const& entry : summary.All("entry"))
            if (entry.rfind("<macentry ", 0) == 0) {
                ++machineEntries;
                EXPECT_NE(entry.find(" cpu=\"25.0\""), std::string::npos) << entry;
            }
        EXPECT_EQ(machineEntries, static_cast<int>(kept.size()));
        End();
    }
}

TEST_F(EndPressTest, ASessionsEndTakesEveryPollUnderWayNotOnlyFirstPolls)
{
    struct Row
    {
        char const* name;
        int sessionMinutes;
        // db1's second poll comes back 6 s after the end began; false: never within the bound.
        bool db1Returns;
    } const rows[] = {
        {"the time of a session of an hour is up while db1's second poll is under way", 60, true},
        {"Ctrl-C ends a longer session while db1's second poll is under way", 1440, true},
        {"the time is up and db1's second poll never comes back", 60, false},
        {"Ctrl-C and db1's second poll never comes back", 1440, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        bool const timeUp = row.sessionMinutes == 60;
        ASSERT_NO_FATAL_FAILURE(BeginLaterPolls(row.sessionMinutes));
        // The first polls come back; the second ones are held.
        ASSERT_NO_FATAL_FAILURE(PollFirstThenBeginSecond());
        for (LaterPollHeld* host : heldLater)
            ASSERT_TRUE(host->gate.WaitForArrivals(1));
        // db2's second poll comes back: its result ends a session of an hour, or the press ends
        // a longer one after it.
        heldLater[1]->gate.Open();
        ASSERT_TRUE(Pump([&] { return app->PollsHandled() == 3 && !hosts[1]->IsFetchOutstanding(); }));
        if (!timeUp)
            app->OnSignalInt();
        // The end names db1's poll under way, not db2's, whose results are in.
        ASSERT_TRUE(Pump([&] { return console->Text().find(PollsAwaitedLine("db1")) != std::string::npos; }))
            << console->Text();
        Later(6);
        app->MessagePumpAwake();
        EXPECT_FALSE(app->_exitRequested.load());
        int waited = 6;
        if (row.db1Returns) {
            heldLater[0]->gate.Open();
        } else {
            // Waited for until the bound, no later.
            Later(183);
            app->MessagePumpAwake();
            EXPECT_FALSE(app->_exitRequested.load());
            Later(1);
            waited = 190;
        }
        ASSERT_TRUE(Pump([&] { return app->_exitRequested.load(); }));
        EXPECT_EQ(app->_exitCode, qorva::ExitDone);

        std::string const screen = console->Text();
        EXPECT_EQ(Occurrences(screen, PollsAwaitedLine("db1")), 1) << screen;
        EXPECT_EQ(screen.find("Monitor session is now complete.") != std::string::npos, timeUp) << screen;
        // db1 is in the log with its first poll whatever came of its second; a poll the end went
        // on without is said.
        EXPECT_EQ(screen.find("Server db1 has no records"), std::string::npos) << screen;
        EXPECT_EQ(Occurrences(screen, "The poll of server db1 under way when the session's end began had not come "
                                      "back " +
                                          std::to_string(waited) +
                                          " seconds after the session's end began; the log is written without that "
                                          "poll.\n"),
                  row.db1Returns ? 0 : 1)
            << screen;
        EXPECT_EQ(screen.find("The poll of server db2"), std::string::npos) << screen;

        // Both polls of each host, but db1's second only when it came back within the bound.
        LogSummary const summary = ReadLog(directory->File("later.qorva"));
        EXPECT_EQ(summary.All("machine"), (std::vector<std::string>{"db1", "db2"}));
        int machineEntries = 0;
        for (std::string const& entry : summary.All("entry"))
            if (entry.rfind("<macentry ", 0) == 0) {
                ++machineEntries;
                EXPECT_NE(entry.find(" cpu=\"25.0\""), std::string::npos) << entry;
            }
        EXPECT_EQ(machineEntries, row.db1Returns ? 4 : 3);
        End();
    }
}

// --- A later poll caught inside a command of its host (a read that hangs, is slow, or ends by the
// command's bound) when a stop signal or the press that bounds the end's wait comes: the log is
// written by the bound whatever the poll holds, with the poll when it came back within the bound;
// one that did not is named once, and one whose host was given up in it is named in one line,
// never shown as a table without a figure.

TEST_F(EndPressTest, ALaterPollCaughtInACommandKeepsTheEndsBoundsAndIsKeptOnlyWhenItCameBackWithinThem)
{
    enum class Read
    {
        Hangs,
        ComesBack,
        // The host is given up in it, as by a command's bound.
        GivenUp,
    };
    struct Row
    {
        char const* name;
        // A stop signal; else a Ctrl-C ends the session and a second one, 5 s later, bounds the wait.
        bool stopSignal;
        Read read;
    } const rows[] = {
        {"SIGTERM, db1's read hangs", true, Read::Hangs},
        {"SIGTERM, db1's slow read comes back 12 s later", true, Read::ComesBack},
        {"SIGTERM, db1 is given up in its read 12 s later", true, Read::GivenUp},
        {"the press that bounds the wait, db1's read hangs", false, Read::Hangs},
        {"the press that bounds the wait, db1's slow read comes back 12 s later", false, Read::ComesBack},
        {"the press that bounds the wait, db1 is given up in its read 12 s later", false, Read::GivenUp},
    };
    std::string const bounded = "Ctrl-C: the session's end waits for nothing but the polls under way of db1, and for "
                                "them 20 seconds more at most; the log is then written with what was collected. A "
                                "further Ctrl-C ends this wait too.\n";
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // A session of a day; db2's second poll comes back, db1's is caught in its read.
        ASSERT_NO_FATAL_FAILURE(BeginLaterPolls(1440, Hold::InACommand));
        ASSERT_NO_FATAL_FAILURE(PollFirstThenBeginSecond());
        ASSERT_TRUE(heldInCommand->gate.WaitForArrivals(1));
        ASSERT_TRUE(Pump([&] { return app->PollsHandled() == 3 && !hosts[1]->IsFetchOutstanding(); }));
        if (row.stopSignal) {
            app->OnStopSignal();
            std::string const said = "The session's end waits up to 20 seconds for the polls under way of db1, so "
                                     "that the log holds them. At a Ctrl-C it waits 20 seconds more at most, and at a "
                                     "further Ctrl-C no longer; the log is then written without what has not come "
                                     "back.\n";
            ASSERT_TRUE(Pump([&] { return console->Text().find(said) != std::string::npos; })) << console->Text();
        } else {
            app->OnSignalInt();
            ASSERT_TRUE(Pump([&] { return console->Text().find(PollsAwaitedLine("db1")) != std::string::npos; }))
                << console->Text();
            Later(5);
            app->OnSignalInt();
            ASSERT_TRUE(Pump([&] { return console->Text().find(bounded) != std::string::npos; })) << console->Text();
        }
        if (row.read == Read::Hangs) {
            Later(19);
            app->MessagePumpAwake();
            EXPECT_FALSE(app->_exitRequested.load());
            // At the bound the log is written, the poll still inside its read.
            Later(1);
        } else {
            Later(12);
            app->MessagePumpAwake();
            EXPECT_FALSE(app->_exitRequested.load());
            heldInCommand->Release(row.read == Read::GivenUp);
        }
        ASSERT_TRUE(Pump([&] { return app->_exitRequested.load(); }));
        bool const incomplete = row.read == Read::GivenUp;
        EXPECT_EQ(app->_exitCode, incomplete ? qorva::ExitIncomplete : qorva::ExitDone);
        ExpectLastLine(console->Text(),
                       incomplete ? "Given up during the session: db1. The run ends incomplete (exit status 2).\n" : "");
        EXPECT_EQ(heldInCommand->gate.Arrivals(), 1);
        if (row.read == Read::Hangs) {
            // The log was written while the read still hung, not once a command's bound gave the
            // host up.
            EXPECT_EQ(hosts[0]->GetStatus(), UnixTarget::StatusFetching);
            // It comes back after the bound: it was named already, and nothing more is said of it.
            heldInCommand->Release(false);
            ASSERT_TRUE(Pump([&] { return !hosts[0]->IsFetchOutstanding(); }));
            app->MessagePumpAwake();
        }

        std::string const screen = console->Text();
        // Seconds from the end's start to its bound.
        int const waited = row.stopSignal ? 20 : 25;
        EXPECT_EQ(Occurrences(screen, "The poll of server db1 under way when the session's end began had not come "
                                      "back " +
                                          std::to_string(waited) +
                                          " seconds after the session's end began; the log is written without that "
                                          "poll.\n"),
                  row.read == Read::Hangs ? 1 : 0)
            << screen;
        EXPECT_EQ(Occurrences(screen, "The poll of server db1 under way"), row.read == Read::Hangs ? 1 : 0) << screen;
        EXPECT_EQ(Occurrences(screen, CommandHeldHost::GivenUpText), row.read == Read::GivenUp ? 1 : 0) << screen;
        EXPECT_EQ(Occurrences(screen, "The poll of server db1 is not in the log: the host was given up during it.\n"),
                  row.read == Read::GivenUp ? 1 : 0)
            << screen;
        // A table only for a poll with figures: db1's first, and its second when it came back.
        EXPECT_EQ(Occurrences(screen, "\ndb1\n"), row.read == Read::ComesBack ? 2 : 1) << screen;
        EXPECT_EQ(screen.find(" not read\n"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Server db1 has no records"), std::string::npos) << screen;
        EXPECT_EQ(Occurrences(screen, bounded), row.stopSignal ? 0 : 1) << screen;

        // Both hosts' first polls and db2's second; db1's second when it came back within the bound.
        LogSummary const summary = ReadLog(directory->File("later.qorva"));
        EXPECT_EQ(summary.All("machine"), (std::vector<std::string>{"db1", "db2"}));
        int machineEntries = 0;
        for (std::string const& entry : summary.All("entry"))
            if (entry.rfind("<macentry ", 0) == 0)
                ++machineEntries;
        EXPECT_EQ(machineEntries, row.read == Read::ComesBack ? 4 : 3);
        End();
    }
}

// --- A Solaris host's poll whose command got no answer within its bound while the end waited for
// it: the poll comes back without the figures its tools owe, and the host reports the silence
// (it would reconnect at a later poll) before its job ends. The end judges what the host owes
// only once that job's end is seen: it announces no wait for first figures that it would give up
// at once, and writes the log then.

// A recorded host whose first poll waits at a gate, then hands over its results and reports that
// a command of it went silent, as a command's bound does.
class SilencedHost : public RecordedHost
{
public:
    using RecordedHost::RecordedHost;

    void Fetch(int sequence, DateTime time) override
    {
        gate.Pass();
        RecordedHost::Fetch(sequence, time);
        SendError(String(SilenceText), UnixTarget::ErrorCommandAfterDiscovery);
    }

    static constexpr char const* SilenceText = "The command 'cat /tmp/ostiv.1.iostat' on sol1 got no answer within 30 "
                                               "seconds: the host or the connection went silent.";
    Gate gate;
};

class SilencedPollTest : public EndPressTest
{
protected:
    ~SilencedPollTest() override
    {
        if (silenced != nullptr)
            silenced->gate.Open();
    }

    SilencedHost* silenced = nullptr;
};

TEST_F(SilencedPollTest, AFirstFiguresWaitIsNeverAnnouncedForAHostWhosePollReportedItsFailure)
{
    ASSERT_NO_FATAL_FAILURE(OpenRun("silenced"));
    app = std::make_unique<StopsWorkersFirst<SeveralHostsApp>>(answers[0]);
    app->SetRunFlag(qorva::FlagAutomate, true);
    app->_sessionMinutes = 1440;
    app->_outputName = String(directory->File("silenced.qorva"));
    app->_outputNameIsDefault = false;
    readTicks = app->now.GetTicks();
    NeverNull<TargetManager> const manager(app.get());
    hosts.push_back(new RecordedHost(manager, LinuxHostRecording(directory->File("db1"), "db1", "sdq")));
    hosts.push_back(silenced = new SilencedHost(manager, SolarisHost()));
    for (RecordedHost* host : hosts) {
        StampReads(*host);
        app->AddTarget(NeverNullTransfer<Target>(host));
        host->BeginAuthenticate(CanBeNull<Credentials>());
    }
    ASSERT_TRUE(Pump([&] { return app->discoveries.load() == 2; }));
    app->RunSession();
    ASSERT_EQ(app->_state.load(), qorva::AppPolling);

    // db1's first poll comes back; sol1's hangs when Ctrl-C ends the session.
    Later(120);
    app->Tick();
    ASSERT_TRUE(silenced->gate.WaitForArrivals(1));
    ASSERT_TRUE(Pump([&] { return app->PollsHandled() == 1; }));
    app->OnSignalInt();
    ASSERT_TRUE(Pump([&] { return console->Text().find(PollsAwaitedLine("sol1")) != std::string::npos; }))
        << console->Text();
    // The command's bound: the poll hands its results over, the host reports, the job ends, all
    // before the main thread looks at any of it.
    Later(30);
    silenced->gate.Open();
    ASSERT_TRUE(Eventually([&] { return silenced->Polls() == 1 && !silenced->IsFetchOutstanding(); }));
    ASSERT_TRUE(Pump([&] { return app->_exitRequested.load(); }));

    std::string const screen = console->Text();
    EXPECT_EQ(screen.find("for the first figures of sol1"), std::string::npos) << screen;
    EXPECT_EQ(Occurrences(screen, "\n" + std::string(SilencedHost::SilenceText) + "\n"), 1) << screen;
    // sol1 is in the log by its interface; what it lacks is named.
    EXPECT_NE(screen.find("Server sol1 is in the log without a sample of its CPU and free memory"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find(directory->File("silenced.qorva") + " generated.\n"), std::string::npos) << screen;
    EXPECT_EQ(ReadLog(directory->File("silenced.qorva")).All("machine"), (std::vector<std::string>{"db1", "sol1"}));
}

// --- An HP-UX host over a session: its sampler's pass renewed at most polls, not at one. Each
// poll's table shows what the log keeps of that very poll: its CPU figure where the log has the
// host's machine entry at the poll's time with that figure; a poll that read no figure is one line,
// never a table of nothing; no poll is shown twice, nor stamped with the time of another.

// The application keeps what the handling of each poll printed, with the poll's time as the log
// stamps it.
class PollTablesApp : public SeveralHostsApp
{
public:
    using SeveralHostsApp::SeveralHostsApp;

    struct Shown
    {
        uint64_t logTicks = 0;
        std::string printed;
    };

    void OnDevicePollResultReceived(NeverNull<PollResults> const& message) override
    {
        Shown shown;
        if (message->_machineResults.Count() > 0)
            shown.logTicks = message->_machineResults[0]->_time.GetLocalTicks();
        std::fflush(stdout);
        size_t const before = console->Text().size();
        SeveralHostsApp::OnDevicePollResultReceived(message);
        std::fflush(stdout);
        shown.printed = console->Text().substr(before);
        polls.push_back(shown);
    }

    ConsoleCapture* console = nullptr;
    std::vector<Shown> polls;
};

class HpUxPollTablesTest : public EveryKindTest
{
protected:
    struct Row
    {
        char const* name;
        // The pass the results file holds at the poll (0: none written yet); the last poll's
        // number again: not renewed since.
        int pass;
        char const* idle;
        // The CPU figure the poll reads; nullptr: none.
        char const* cpu;
    };

    // hp1 with the results file each row's poll finds, and the session begun.
    void Begin(std::vector<Row> const& rows)
    {
        ASSERT_NO_FATAL_FAILURE(OpenRun("hpuxtables"));
        RecordedHostFolder folder(directory->File("hp1"));
        StandardHpUxHost(folder);
        std::string const results = "re:outfile=(" + TempName + ")\\.results; cat \\$outfile";
        folder.Command(results, {"cat: cannot open /tmp/ostiv.1.tmp.results: No such file or directory"});
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].pass == 0)
                continue;
            RecordedHostFolder layer = folder.Poll(static_cast<int>(i) + 1);
            layer.Command(results, {"disk3 12.00 0.50 10 30 400 1.20 4.50", "cpu", rows[i].idle, "done",
                                    std::to_string(rows[i].pass)});
        }
        auto owned = std::make_unique<StopsWorkersFirst<PollTablesApp>>(answers[0]);
        tables = owned.get();
        tables->console = console.get();
        app = std::move(owned);
        app->SetRunFlag(qorva::FlagAutomate, true);
        app->_sessionMinutes = 1440;
        app->_outputName = String(directory->File("hp1.qorva"));
        app->_outputNameIsDefault = false;
        auto* host = new RecordedHost(NeverNull<TargetManager>(app.get()), folder.Path());
        hosts.push_back(host);
        app->AddTarget(NeverNullTransfer<Target>(host));
        host->BeginAuthenticate(CanBeNull<Credentials>());
        ASSERT_TRUE(Pump([&] { return app->discoveries.load() == 1; }));
        ASSERT_EQ(host->GetStatus(), UnixTarget::StatusReady);
        app->RunSession();
        ASSERT_EQ(app->_state.load(), qorva::AppPolling);
    }

    // The poll clock run tick by tick to hp1's next poll, 120 s after its last (the first comes
    // at the session's first tick), and that poll handled.
    bool NextPoll(int poll)
    {
        int const ticks = poll == 1 ? 1 : 120 / TargetManager::TimerPeriodSeconds;
        for (int tick = 0; tick < ticks; ++tick) {
            app->now.AddSeconds(TargetManager::TimerPeriodSeconds);
            app->Tick();
        }
        return Pump([&] {
            return hosts[0]->Polls() >= poll && !hosts[0]->IsFetchOutstanding() && app->PollsHandled() >= poll;
        });
    }

    // The CPU figure of the table the text shows; nullopt for "not read" or "not kept".
    static std::optional<std::string> TableCpu(std::string const& printed)
    {
        size_t const line = printed.find("\nCPU: ");
        if (line == std::string::npos)
            return std::string("no CPU line");
        size_t const start = line + 6;
        std::string const text = printed.substr(start, printed.find('\n', start) - start);
        if (text.size() > 2 && text.compare(text.size() - 2, 2, " %") == 0)
            return text.substr(0, text.size() - 2);
        return std::nullopt;
    }

    // An attribute's value in an entry line of the log.
    static std::string Attribute(std::string const& entry, std::string const& name)
    {
        std::string const key = " " + name + "=\"";
        size_t const start = entry.find(key);
        if (start == std::string::npos)
            return std::string();
        size_t const value = start + key.size();
        return entry.substr(value, entry.find('"', value) - value);
    }

    PollTablesApp* tables = nullptr;
};

TEST_F(HpUxPollTablesTest, EachPollsTableShowsWhatTheLogKeepsOfThatPoll)
{
    std::vector<Row> const rows = {
        {"no pass written yet", 0, nullptr, nullptr},
        // Owed a period after the start: a time that has passed is never named.
        {"no pass written when it was due", 0, nullptr, nullptr},
        {"the first pass", 1, "94", "6.0"},
        {"a new pass", 2, "80.5", "19.5"},
        {"the pass not renewed since the last poll", 2, "80.5", nullptr},
        {"renewed again", 3, "70", "30.0"},
        {"renewed once more", 4, "58.0", "42.0"},
    };
    ASSERT_NO_FATAL_FAILURE(Begin(rows));
    for (size_t i = 0; i < rows.size(); ++i)
        ASSERT_TRUE(NextPoll(static_cast<int>(i) + 1)) << rows[i].name;
    app->OnSignalInt();
    ASSERT_TRUE(Pump([&] { return app->_exitRequested.load(); }));
    EXPECT_EQ(app->_exitCode, qorva::ExitDone);

    // hp1's machine entries by their time; never two at one time.
    LogSummary const summary = ReadLog(directory->File("hp1.qorva"));
    ASSERT_EQ(summary.All("machine"), std::vector<std::string>{"hp1"});
    std::map<std::string, std::string> kept;
    for (std::string const& entry : summary.All("entry"))
        if (entry.rfind("<macentry ", 0) == 0) {
            EXPECT_TRUE(kept.emplace(Attribute(entry, "ts"), Attribute(entry, "cpu")).second) << entry;
        }

    std::vector<PollTablesApp::Shown> const& polls = tables->polls;
    std::string times;
    for (PollTablesApp::Shown const& shown : polls)
        times += " " + std::to_string(shown.logTicks);
    ASSERT_EQ(polls.size(), rows.size()) << "poll times:" << times;
    std::set<std::string> pollTimes;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        std::string const time = std::to_string(polls[i].logTicks);
        EXPECT_TRUE(pollTimes.insert(time).second) << "poll times:" << times;
        std::string const& printed = polls[i].printed;
        auto const entry = kept.find(time);
        if (rows[i].pass == 0 && i == 0) {
            // The sampler's first pass is owed: one line says when, no table of nothing.
            EXPECT_EQ(Occurrences(printed, "\nhp1\n"), 0) << printed;
            EXPECT_EQ(Occurrences(printed, FiguresDueLine("hp1")), 1) << printed;
            EXPECT_TRUE(entry == kept.end()) << printed;
            continue;
        }
        if (rows[i].cpu == nullptr) {
            // The poll read no figure: one line says so, no table of nothing.
            EXPECT_EQ(Occurrences(printed, "\nhp1\n"), 0) << printed;
            EXPECT_EQ(Occurrences(printed, FiguresDueLine("hp1")), 0) << printed;
            EXPECT_EQ(Occurrences(printed, "\nThe poll of server hp1 read no figure of its machine or disks (the trace "
                                           "names the cause).\n"),
                      1)
                << printed;
            EXPECT_TRUE(entry == kept.end()) << printed;
            continue;
        }
        EXPECT_EQ(Occurrences(printed, "\nhp1\n"), 1) << printed;
        std::optional<std::string> const shownCpu = TableCpu(printed);
        std::optional<std::string> const keptCpu =
            entry == kept.end() ? std::nullopt : std::optional<std::string>(entry->second);
        EXPECT_EQ(shownCpu, keptCpu) << printed;
        EXPECT_EQ(shownCpu, rows[i].cpu == nullptr ? std::nullopt : std::optional<std::string>(rows[i].cpu))
            << printed;
    }
    // Every machine entry is of a poll shown.
    for (auto const& [time, cpu] : kept)
        EXPECT_EQ(pollTimes.count(time), 1u) << "an entry at " << time << " with cpu " << cpu;
}

} // namespace
} // namespace Qorva::Test
