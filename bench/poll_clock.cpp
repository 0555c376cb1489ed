// The real 5-second poll clock over many targets:
//   build/bench/poll_clock SECONDS TARGETS
// TARGETS targets of 120 seconds whose Fetch only records; after SECONDS, StopPolling and the
// manager's destruction. Prints "start=" (UTC ticks) and one line "fetch TARGET SEQUENCE
// UTC_TICKS" per fetch. The system's clock reads whole seconds, so a summary measured on the
// monotonic clock when each Fetch ran (the first fetch after the start, the intervals between
// one target's fetches) goes to standard error.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "TargetBench.h"
#include "Core/Strings/String.h"
#include "Core/Time/DateTime.h"
#include "Core/Time/TimeSpan.h"
#include "TargetFramework/Framework/Target.h"

using namespace Qorva;

namespace {

using Clock = std::chrono::steady_clock;

struct FetchRecord
{
    int sequence;
    uint64_t ticks;
    Clock::time_point ran;
};

// Outlives its target (the manager deletes the targets); fetches of one target never overlap.
struct FetchLog
{
    std::vector<FetchRecord> fetches;
};

// The targets fetched at least once so far.
std::atomic<int> g_targetsFetched{0};

// A busy machine may start the first round later than SECONDS allows: the run goes on until
// every target was fetched once, within this bound, so that only a target never polled fails it.
constexpr int FirstRoundBoundSeconds = 300;

class RecordingTarget : public Target
{
public:
    RecordingTarget(NeverNull<TargetManager> const& manager, int number, FetchLog& log)
        : Target(2, manager, String(""), 120), _name(("host-" + std::to_string(number)).c_str()), _log(log)
    {
    }
    IString const& GetDisplayName() const override { return _name; }
    void Authenticate(CanBeNull<Credentials> const&) override {}
    void Fetch(int sequence, DateTime time) override
    {
        _log.fetches.push_back({sequence, time.GetTicks(), Clock::now()});
        if (_log.fetches.size() == 1)
            ++g_targetsFetched;
    }

private:
    String _name;
    FetchLog& _log;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SECONDS TARGETS\n", argv[0]);
        return 2;
    }
    int seconds = std::atoi(argv[1]);
    int targetCount = std::atoi(argv[2]);
    if (seconds < 1 || targetCount < 1) {
        std::fprintf(stderr, "SECONDS and TARGETS must be positive\n");
        return 2;
    }

    std::vector<FetchLog> logs(static_cast<size_t>(targetCount));
    for (FetchLog& log : logs)
        log.fetches.reserve(static_cast<size_t>(seconds / 120 + 2));
    uint64_t start = 0;
    Clock::time_point started;
    {
        StopsWorkersFirst<Bench::BenchManager> manager;
        for (int i = 0; i < targetCount; ++i)
            manager.AddTarget(NeverNullTransfer<Target>(new RecordingTarget(&manager, i, logs[static_cast<size_t>(i)])));
        start = DateTime::UtcNow().GetTicks();
        started = Clock::now();
        manager.StartPolling();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        Clock::time_point const bound = started + std::chrono::seconds(FirstRoundBoundSeconds);
        while (g_targetsFetched.load() < targetCount && Clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        manager.StopPolling();
    }

    std::printf("start=%llu\n", static_cast<unsigned long long>(start));
    double firstMax = 0;
    double intervalMin = 1e300;
    double intervalMax = 0;
    bool everyTargetFetched = true;
    for (int i = 0; i < targetCount; ++i) {
        std::vector<FetchRecord> const& fetches = logs[static_cast<size_t>(i)].fetches;
        everyTargetFetched = everyTargetFetched && !fetches.empty();
        for (size_t k = 0; k < fetches.size(); ++k) {
            std::printf("fetch %d %d %llu\n", i, fetches[k].sequence, static_cast<unsigned long long>(fetches[k].ticks));
            if (k == 0)
                firstMax = std::max(firstMax, std::chrono::duration<double>(fetches[k].ran - started).count());
            else {
                double interval = std::chrono::duration<double>(fetches[k].ran - fetches[k - 1].ran).count();
                intervalMin = std::min(intervalMin, interval);
                intervalMax = std::max(intervalMax, interval);
            }
        }
    }
    std::fprintf(stderr, "first_fetch_s_max=%.3f\n", firstMax);
    if (intervalMax > 0)
        std::fprintf(stderr, "interval_s_min=%.4f interval_s_max=%.4f\n", intervalMin, intervalMax);
    return everyTargetFetched ? 0 : 1;
}
