// session_poll DISKS POLLS [--tempdir=DIR]
//
// Synthetic polls of one host with DISKS disks through the session's poll handler, with the real
// log writer (its temporary files in DIR, by default a new folder under /tmp) and the console on
// /dev/null. After each poll the writer is let catch up, as the two minutes between real polls
// would; only the handler's main-thread CPU time is measured. Prints one "name value" line each:
//   us_per_disk_poll  main-thread CPU microseconds per disk entry handled
//   rss_kb_poll100    resident set after the 100th poll (or the last, with fewer)
//   rss_kb_end        resident set after the last poll
//   bytes_per_entry   the entries file's size per entry written
// The session's data is thrown away at the end (the final log is not built). Exit status 1 when
// the writer was given fewer entries than DISKS x POLLS.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "FileFormats/Zelvan/PLogWriter.h"
#include "Support/CapturingTrace.h"
#include "Support/TestTargets.h"
#include "TargetBench.h"
#include "TargetFramework/Messaging/PollResults.h"

using namespace Qorva;

namespace {

constexpr uint64_t StartTicks = 638000000000000000ULL;
constexpr int64_t TicksPerPoll = 120LL * 10000000LL;

// Polls are handed to the handler directly; no clock ticks.
class BenchApp : public qorva
{
public:
    BenchApp() { _utcClock = [this] { return now; }; }
    DateTime now{StartTicks, false};

protected:
    void BeginPolling() override {}
};

double ThreadCpuMicroseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

PollResults* MakePoll(Test::TestTarget& target, Machine& machine, std::vector<Device*> const& disks, int poll,
                      DateTime time)
{
    auto* results = new PollResults(NeverNull<Target>(&target));
    auto* machineResult = new MachinePollResult(NeverNull<Machine>(&machine));
    machineResult->_time = time;
    machineResult->_freeMemoryKB = 1024000 + static_cast<uint64_t>(poll);
    machineResult->_cpu = (poll % 100) * 0.9;
    results->_machineResults.Add(machineResult);
    for (size_t i = 0; i < disks.size(); ++i) {
        auto* disk = new LinuxDevicePollResult(NeverNull<Device>(disks[i]), poll, time);
        double const base = static_cast<double>((poll * 31 + static_cast<int>(i) * 17) % 5000);
        disk->_readIOPS = base + 0.25;
        disk->_writeIOPS = base / 2.0;
        disk->_readBlocksPS = base * 8.0;
        disk->_writeBlocksPS = base * 4.0;
        disk->_readLatency = 1.0 + base / 1000.0;
        disk->_writeLatency = 2.0 + base / 1000.0;
        disk->_avgReadSizeBlocks = 8.0;
        disk->_avgWriteSizeBlocks = 16.0;
        disk->_avgQueueDepth = base / 100.0;
        results->_deviceResults.Add(disk);
    }
    return results;
}

// The larger of the writer's two temporary files: the entries file.
long long EntriesFileBytes(std::string const& folder)
{
    long long largest = 0;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(listing)) {
            struct stat info{};
            std::string const path = folder + "/" + entry->d_name;
            if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > largest)
                largest = info.st_size;
        }
        ::closedir(listing);
    }
    return largest;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: session_poll DISKS POLLS [--tempdir=DIR]\n");
        return 2;
    }
    int const diskCount = std::atoi(argv[1]);
    int const polls = std::atoi(argv[2]);
    std::string folder;
    for (int i = 3; i < argc; ++i)
        if (std::string(argv[i]).rfind("--tempdir=", 0) == 0)
            folder = std::string(argv[i]).substr(10);
    bool const ownFolder = folder.empty();
    if (ownFolder) {
        char pattern[] = "/tmp/session-poll-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
    }
    if (diskCount < 1 || polls < 1) {
        std::fprintf(stderr, "DISKS and POLLS must be at least 1\n");
        return 2;
    }

    // The results go to the real standard output; the session's console to /dev/null.
    std::fflush(stdout);
    int const results = ::dup(1);
    int const null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::close(null);

    Shared<ITrace> logger(new Test::CapturingTrace(LogLevelError));
    Shared<StaticState> state = StaticState::Construct(StaticStateConfig(
        logger, Shared<OstivMetaTag>(new OstivMetaTag()), String("session_poll"), String("1.0"), String("")));
    StaticState::Instance()->_tempDirectory = String(folder);

    long rssPoll100 = 0;
    long rssEnd = 0;
    double handlerMicroseconds = 0.0;
    long long entryBytes = 0;
    int entries = 0;
    {
        StopsWorkersFirst<BenchApp> app;
        app._sessionMinutes = polls * 2 + 60;
        app._outputName = String(folder + "/bench.qorva");
        auto* target = new Test::TestTarget(NeverNull<TargetManager>(&app), "bench-host");
        app.AddTarget(NeverNullTransfer<Target>(target));
        Machine& machine = target->AddMachine("bench-host");
        machine.SetOperatingSystem(String("Linux 6.1"));
        std::vector<Device*> disks;
        for (int i = 0; i < diskCount; ++i)
            disks.push_back(&target->AddDevice(machine, "disk" + std::to_string(i)));

        app.RunSession();
        PLogWriter& writer = *app.LogWriter();
        for (int poll = 1; poll <= polls; ++poll) {
            app.now = DateTime(StartTicks + static_cast<uint64_t>(poll * TicksPerPoll), false);
            PollResults* message = MakePoll(*target, machine, disks, poll, app.now);
            double const before = ThreadCpuMicroseconds();
            app.OnDevicePollResultReceived(NeverNull<PollResults>(message));
            handlerMicroseconds += ThreadCpuMicroseconds() - before;
            delete message;
            while (writer._entryCount.load() < writer._postedEntryCount.load())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (poll == 100 || (poll == polls && polls < 100))
                rssPoll100 = Bench::ResidentKilobytes();
        }
        rssEnd = Bench::ResidentKilobytes();
        entries = writer._postedEntryCount.load();
        entryBytes = EntriesFileBytes(folder);

        writer.Cancel(app.GetThis());
        while (!app._exitRequested.load()) {
            app._wakeEvent.WaitMs(50);
            app.MessagePumpAwake();
        }
    }
    Context::SetStaticState(Shared<StaticState>());
    state.reset();
    if (ownFolder)
        ::rmdir(folder.c_str());

    FILE* out = ::fdopen(results, "w");
    std::fprintf(out, "us_per_disk_poll %.3f\n", handlerMicroseconds / (static_cast<double>(diskCount) * polls));
    std::fprintf(out, "rss_kb_poll100 %ld\n", rssPoll100);
    std::fprintf(out, "rss_kb_end %ld\n", rssEnd);
    std::fprintf(out, "bytes_per_entry %.1f\n", entries > 0 ? static_cast<double>(entryBytes) / entries : 0.0);
    std::fclose(out);
    if (entries < diskCount * polls) {
        std::fprintf(stderr, "session_poll: %d polls of %d disks gave %d log entries\n", polls, diskCount, entries);
        return 1;
    }
    return 0;
}
