/*
 * Runs one application object inside the test process and feeds it polls the test has written. The
 * constructor shapes the shared state, then joins a console pipe, a console capture, the
 * application and a test target. A poll goes round in a loop: Poll moves the clock and ticks, the
 * target's fetch calls PostPoll, which turns the current samples into a result message, and
 * pumping the main thread hands that message to SessionApp, which counts it. Fetches may run on a
 * worker thread, so the samples are shared under a mutex. Tests set the samples and options first,
 * then call Start, Poll and PumpToExit.
 */
#include "SessionRig.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Core/Framework/StaticState.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "FileFormats/Zelvan/PLogWriter.h"
#include "Support/TestCertificates.h"
#include "Support/TestKeys.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"

namespace Qorva::Test {

SessionApp::SessionApp(int console) : qorva(console)
{
    // Both clocks read `now` at each call, so time stands still until a test moves it. A tick is
    // 100 ns: 120 s adds 1,200,000,000 ticks, which the division by 10000 below turns into 120,000
    // ms.
    _utcClock = [this] { return now; };
    // The notices' spacing follows the same clock: presses the test makes at one moment are one
    // burst however slowly the machine runs them.
    _steadyClockMs = [this] { return static_cast<int64_t>(now.GetTicks() / 10000); };
}

void SessionApp::OnDevicePollResultReceived(NeverNull<PollResults> const& message)
{
    qorva::OnDevicePollResultReceived(message);
    // Counted after the base handler, so that when Poll sees the new count the poll's tables and
    // records are already made.
    ++_pollsHandled;
}

SessionRig::SessionRig(Options const& options)
{
    Shared<OstivMetaTag> tag = state.MetaTag();
    tag->_valid = true;
    tag->UserDisplayFirstName = String("Ann");
    tag->UserDisplayLastName = String("Lee");
    tag->UserDisplayCompany = String("Brenvale Test");
    tag->AppUrl = String("https://app.example.test/collect");
    tag->CollectorId = String("collector-7");
    // The public half of the pair whose private file OutputPrivateKey names; both must use the
    // same key size, or the reader could not decrypt the log.
    if (options.key)
        LoadPublicKey(tag->_publicKey, TestKeys::Get().Bits(2048).publicPem);
    StaticState::Instance()->_soapTrace = false;

    // A subfolder of its own, apart from the log and console.txt, lets tests check that no
    // temporary file is left.
    std::string const temp = directory.File("temp");
    ::mkdir(temp.c_str(), 0700);
    StaticState::Instance()->_tempDirectory = String(temp);

    if (::pipe2(_answers, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the console answers");
    // Captures before the application exists, so that its first output is caught too.
    console = std::make_unique<ConsoleCapture>(directory.File("console.txt"));
    app = std::make_unique<StopsWorkersFirst<SessionApp>>(_answers[0]);
    app->_sessionMinutes = options.sessionMinutes;
    app->_outputName = String(directory.File(options.key ? "linux.zelvan" : "linux.qorva"));

    // Polled at every tick of the hand-run clock.
    target = new TestTarget(NeverNull<TargetManager>(app.get()), "host1", TargetManager::TimerPeriodSeconds);
    // The application takes the target over; the rig keeps a plain pointer that is valid only
    // while `app` lives.
    app->AddTarget(NeverNullTransfer<Target>(target));
    machine = &target->AddMachine("host1");
    machine->SetOperatingSystem(String("Linux 6.1"));
    networkInterface = new NetworkInterface(NeverNull<Machine>(machine), String("eth0"), String("eth0"), 1000000000ULL);
    machine->_NetworkInterfaces.Add(networkInterface);
    // The index gives the letter, 0 for sda and 1 for sdb, so the names hold for up to 26 disks.
    // The order in `disks` is also the order of the samples.
    for (int i = 0; i < options.disks; ++i)
        disks.push_back(&target->AddDevice(*machine, "sd" + std::string(1, static_cast<char>('a' + i))));
    target->onFetch = [this](TestTarget& polled, int, DateTime time) { PostPoll(polled, time); };
}

SessionRig::~SessionRig()
{
    // The order matters: the target goes with the application, so it is used first. The
    // application is destroyed here rather than as a member, because the mutex and samples are
    // declared after it and would otherwise be gone while a fetch could still use them. The
    // console and pipe outlast it.
    target->OpenGates();
    app.reset();
    console.reset();
    for (int& end : _answers)
        if (end >= 0)
            ::close(end);
}

void SessionRig::SetSamples(std::vector<DiskSample> samples)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _samples = std::move(samples);
}

void SessionRig::SetHostSample(HostSample const& sample)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // Replaces the whole sample, the list of unread figures included, so a default HostSample
    // makes the next polls complete again.
    _host = sample;
}

void SessionRig::SetAnswering(bool answering)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // While this is false a tick brings no result, so Poll would throw at its deadline; such tests
    // move the clock themselves.
    _answering = answering;
}

void SessionRig::PostPoll(TestTarget& polled, DateTime time)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (!_answering)
        return;
    auto* results = new PollResults(NeverNull<Target>(&polled));
    auto* machineResult = new MachinePollResult(NeverNull<Machine>(machine));
    machineResult->_time = time;
    machineResult->_freeMemoryKB = 2048000;
    machineResult->_cpu = _host.cpu;
    machineResult->_maxCpu = _host.maxCpu;
    for (MachineFigure figure : _host.notRead)
        machineResult->MarkNotRead(figure);
    results->_machineResults.Add(machineResult);
    auto* interfaceResult = new NetworkInterfaceResult();
    interfaceResult->_interface = networkInterface;
    interfaceResult->_time = time;
    interfaceResult->_sentKBsec = _host.sentKBsec;
    interfaceResult->_receivedKBsec = _host.receivedKBsec;
    results->_interfaceResults.Add(interfaceResult);
    for (size_t i = 0; i < disks.size(); ++i) {
        // With two disks and one sample set, sda gets that sample and sdb the defaults.
        DiskSample const sample = i < _samples.size() ? _samples[i] : DiskSample();
        auto* disk = new LinuxDevicePollResult(NeverNull<Device>(disks[i]), 0, time);
        disk->_readIOPS = sample.readIops;
        disk->_writeIOPS = sample.writeIops;
        disk->_readBlocksPS = sample.readBlocks;
        disk->_writeBlocksPS = sample.writeBlocks;
        disk->_readLatency = sample.readLatency;
        disk->_writeLatency = sample.writeLatency;
        // Fixed sizes that agree with the default sample: 800 blocks / 100 reads and 400 / 50
        // writes both give 8. Other samples do not change them.
        disk->_avgReadSizeBlocks = 8.0;
        disk->_avgWriteSizeBlocks = 8.0;
        disk->_avgQueueDepth = sample.queueDepth;
        results->_deviceResults.Add(disk);
    }
    app->PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(results));
}

void SessionRig::Answer(std::string const& line)
{
    // The pipe holds the line until the application reads it, so answers can be queued before
    // Start. An empty answer is sent as a lone newline. After CloseConsoleInput the write fails
    // and this throws.
    std::string const text = line + "\n";
    if (::write(_answers[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("the console answer was not written");
}

void SessionRig::CloseConsoleInput()
{
    ::close(_answers[1]);
    // Keeps the destructor from closing the same number again, which by then could belong to
    // another file. The application still reads the lines already queued before it meets the end
    // of input.
    _answers[1] = -1;
}

void SessionRig::Poll(int secondsLater)
{
    // Taken before the tick, so that a quick result is not missed. Waiting for one more result
    // suits a single target; with two, this may return before the second is handled.
    int const before = app->PollsHandled();
    app->now.AddSeconds(secondsLater);
    app->Tick();
    if (!PumpUntil([&] { return app->PollsHandled() > before; }))
        throw std::runtime_error("the poll was not handled");
}

bool PumpAppUntil(SessionApp& app, std::function<bool()> const& done, std::chrono::milliseconds deadline)
{
    // Real time, since the session clock does not move while pumping.
    auto const end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        app.MessagePumpAwake();
        // Checked after each round of messages and before the deadline, so even a zero deadline
        // gives one round, and a condition met late still counts.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // The wait is at most 20 ms, so a condition that changes without waking the application is
        // still noticed.
        app._wakeEvent.WaitMs(20);
    }
}

bool SessionRig::PumpUntil(std::function<bool()> const& done, std::chrono::milliseconds deadline)
{
    return PumpAppUntil(*app, done, deadline);
}

bool SessionRig::PumpToExit()
{
    return PumpUntil([&] { return app->_exitRequested.load(); });
}

bool SessionRig::Logged(std::string const& part) const
{
    return state.Logged(part);
}

std::string SessionRig::OutputPrivateKey()
{
    return TestKeys::Get().Bits(2048).privatePath;
}

int Occurrences(std::string const& text, std::string const& part)
{
    int count = 0;
    // Steps past each match, so matches do not overlap: "aa" occurs twice in "aaaa". The part must
    // not be empty, because its length is what moves the search on.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace Qorva::Test
