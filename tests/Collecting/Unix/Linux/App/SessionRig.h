// SessionRig: the application object running a collection session in-process - a shared state
// whose meta tag the test shapes (with or without the output key), a test target with a machine,
// an interface and disks whose polls the test writes, the poll clock ticked by hand, a clock the
// test moves, console answers through a pipe and the console captured in a file.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Net/NetTestSupport.h"
#include "Support/ConsoleCapture.h"
#include "Support/TestFiles.h"
#include "Support/TestTargets.h"
#include "TargetFramework/Messaging/PollResults.h"

namespace Qorva::Test {

// A time well after the Unix epoch, in UTC ticks.
constexpr uint64_t SessionStartTicks = 638000000000000000ULL;

// The application with the poll clock ticked by the test and the session clock the test sets.
class SessionApp : public qorva
{
public:
    explicit SessionApp(int console);

    void Tick() { PollTick(now); }
    void OnDevicePollResultReceived(NeverNull<PollResults> const& message) override;
    int PollsHandled() const { return _pollsHandled; }

    DateTime now{SessionStartTicks, false};

protected:
    void BeginPolling() override { StartPollingWithoutTimer(); }

private:
    int _pollsHandled = 0;
};

// One disk's values in a poll.
struct DiskSample
{
    double readIops = 100.0;
    double writeIops = 50.0;
    double readBlocks = 800.0;
    double writeBlocks = 400.0;
    double readLatency = 1.5;
    double writeLatency = 2.5;
    double queueDepth = 1.0;
};

// The machine's and the interface's values in a poll.
struct HostSample
{
    double cpu = 12.5;
    double maxCpu = 0.0;
    double sentKBsec = 10.0;
    double receivedKBsec = 20.0;
    // The machine figures whose reads failed.
    std::vector<MachineFigure> notRead;
};

// Runs the application's main-thread messages until the condition holds; false once the
// deadline passed.
bool PumpAppUntil(SessionApp& app, std::function<bool()> const& done, std::chrono::milliseconds deadline);

class SessionRig
{
public:
    struct Options
    {
        bool key = false;
        int disks = 2;
        int sessionMinutes = 1440;
    };

    explicit SessionRig(Options const& options);
    SessionRig() : SessionRig(Options{}) {}
    ~SessionRig();

    // The samples the next polls give, disk by disk (the default sample for disks not listed);
    // `answering` false: the target's fetches post nothing.
    void SetSamples(std::vector<DiskSample> samples);
    void SetHostSample(HostSample const& sample);
    void SetAnswering(bool answering);

    // Types a line on the console.
    void Answer(std::string const& line);
    void CloseConsoleInput();

    void Start() { app->RunSession(); }
    // Moves the clock by the seconds, ticks once and pumps until the poll was handled.
    void Poll(int secondsLater = 120);
    // Runs the main thread's messages until the condition holds; false after 20 s.
    bool PumpUntil(std::function<bool()> const& done, std::chrono::milliseconds deadline = std::chrono::seconds(30));
    // Pumps until the application asked to leave its loop.
    bool PumpToExit();

    std::string Screen() const { return console->Text(); }
    bool Logged(std::string const& part) const;
    std::string OutputFile(std::string const& name) const { return directory.File(name); }
    // The private key of the output key (for the outside reader).
    static std::string OutputPrivateKey();

    NetTest::NetState state;
    TemporaryDirectory directory{"session"};
    std::unique_ptr<ConsoleCapture> console;
    std::unique_ptr<SessionApp> app;
    TestTarget* target = nullptr;
    Machine* machine = nullptr;
    NetworkInterface* networkInterface = nullptr;
    std::vector<Device*> disks;

private:
    void PostPoll(TestTarget& polled, DateTime time);

    int _answers[2] = {-1, -1};
    std::mutex _mutex;
    std::vector<DiskSample> _samples;
    HostSample _host;
    bool _answering = true;
};

// The number of times the part occurs in the text.
int Occurrences(std::string const& text, std::string const& part);

} // namespace Qorva::Test
