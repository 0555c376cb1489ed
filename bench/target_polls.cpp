// Fetch rounds through the target thread pool and the main-thread queue:
//   build/bench/target_polls ROUNDS TARGETS FETCH_MS
// Each target's Fetch sleeps FETCH_MS and posts one message; a round begins every target's fetch,
// as one poll tick does, and pumps until every message has arrived.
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
#include "TargetFramework/Framework/Target.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"

using namespace Qorva;
using Clock = std::chrono::steady_clock;

namespace {

// Counts on the main thread.
class Arrived : public CustomMsgState
{
public:
    // Holds a reference to main's counter, not a copy, so that counter has to outlive every
    // message still queued.
    explicit Arrived(long& count) : _count(count) {}
    void ProcessCustomMsg(NeverNull<TargetManager> const&) override { ++_count; }

private:
    long& _count;
};

class PollTarget : public Target
{
public:
    PollTarget(NeverNull<TargetManager> const& manager, int number, int fetchMs, long& arrived)
        : Target(2, manager, String(""), 120), _name(("host-" + std::to_string(number)).c_str()), _fetchMs(fetchMs),
          _arrived(arrived)
    {
    }
    IString const& GetDisplayName() const override { return _name; }
    void Authenticate(CanBeNull<Credentials> const&) override {}
    // Runs on a pool worker while the main thread pumps, so it doesn't touch _arrived itself: it
    // hands the reference to a message, and the increment happens when that message is processed.
    void Fetch(int, DateTime) override
    {
        if (_fetchMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(_fetchMs));
        // Relaxed order is enough because only the total matters; no other data is published
        // through this counter.
        fetched.fetch_add(1, std::memory_order_relaxed);
        PostCustomMessage(NeverNullTransfer<TargetManagerMsg>(
            new CustomMsg(NeverNullTransfer<CustomMsgState>(new Arrived(_arrived)))));
    }
    // A fetch job still finishing its bookkeeping would turn the next round's job away.
    bool Idle() const
    {
        // _queuedFetches is shared with the fetch jobs, so it is read under the queue's lock.
        StackLock guard(_fetchQueueLock);
        return _queuedFetches == 0;
    }

    std::atomic<long> fetched{0};

private:
    String _name;
    int _fetchMs;
    long& _arrived;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ROUNDS TARGETS FETCH_MS\n", argv[0]);
        return 2;
    }
    long rounds = std::atol(argv[1]);
    int targetCount = std::atoi(argv[2]);
    int fetchMs = std::atoi(argv[3]);
    if (rounds < 1 || targetCount < 1 || fetchMs < 0) {
        std::fprintf(stderr, "ROUNDS and TARGETS must be positive, FETCH_MS not negative\n");
        return 2;
    }

    // Taken before the manager exists, as the baseline that workers_max is reckoned from.
    int threadsBefore = Bench::ThreadCount();
    // Declared outside the manager's block because targets and their messages keep references to
    // it.
    long arrived = 0;
    long expected = 0;
    double roundMsMax = 0;
    long rssEarly = 0;
    int threadsMax = 0;
    double cpuStart = 0;
    bool complete = true;
    // Plain pointers for looping only: AddTarget takes the ownership, so they must not be used
    // after the manager's block ends.
    std::vector<PollTarget*> targets;
    {
        StopsWorkersFirst<Bench::BenchManager> manager;
        for (int i = 0; i < targetCount; ++i) {
            auto* target = new PollTarget(&manager, i, fetchMs, arrived);
            manager.AddTarget(NeverNullTransfer<Target>(target));
            targets.push_back(target);
        }
        cpuStart = Bench::CpuMicroseconds();
        for (long round = 0; round < rounds && complete; ++round) {
            // Waits before the clock starts, so leftover bookkeeping doesn't lengthen the round. A
            // fetch turned away would post no message, and the round would run into its deadline.
            for (PollTarget* target : targets)
                while (!target->Idle())
                    std::this_thread::yield();
            DateTime tick = DateTime::UtcNow();
            Clock::time_point begun = Clock::now();
            for (PollTarget* target : targets)
                target->BeginFetch(tick);
            expected += targetCount;
            // One allowance for the whole round: with FETCH_MS 500 it ends 60.5 seconds after the
            // first BeginFetch.
            Clock::time_point deadline = begun + std::chrono::seconds(60) + std::chrono::milliseconds(fetchMs);
            // Both counts run over all rounds. With 4 targets, the third round waits for 12; if 10
            // have arrived at the deadline, the message below says 10 - (12 - 4) = 2 of 4.
            while (arrived < expected) {
                manager.WaitAndPump(1000);
                if (Clock::now() > deadline) {
                    std::fprintf(stderr, "round %ld: %ld of %ld messages after the deadline\n", round,
                                 arrived - (expected - targetCount), static_cast<long>(targetCount));
                    // Also ends the outer loop; the figures are still printed, but the exit status
                    // is 1.
                    complete = false;
                    break;
                }
            }
            roundMsMax = std::max(roundMsMax, std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
            threadsMax = std::max(threadsMax, Bench::ThreadCount());
            // Sampled after a tenth of the rounds, so 50 rounds give the fifth. Below 20 rounds it
            // is the first, and it stays 0 if the run stops earlier.
            if (round + 1 == std::max(1L, rounds / 10))
                rssEarly = Bench::ResidentKilobytes();
        }
        double cpu = Bench::CpuMicroseconds() - cpuStart;
        long fetched = 0;
        for (PollTarget* target : targets)
            fetched += target->fetched.load();
        // Checks fetches run and messages pumped separately, since either count could be off
        // alone.
        if (fetched != expected || arrived != expected)
            complete = false;
        std::printf("fetches=%ld\n", fetched);
        std::printf("pumped=%ld\n", arrived);
        std::printf("round_ms_max=%.3f\n", roundMsMax);
        std::printf("cpu_us_per_fetch=%.2f\n", fetched > 0 ? cpu / static_cast<double>(fetched) : 0.0);
        std::printf("rss_kb_early=%ld\n", rssEarly);
        std::printf("rss_kb_end=%ld\n", Bench::ResidentKilobytes());
        // The main thread, the dispatcher and the workers; the workers alone after it.
        std::printf("threads_max=%d\n", threadsMax);
        // The 1 is the dispatcher: a baseline of 1 and a maximum of 6 give 4 workers.
        std::printf("workers_max=%d\n", threadsMax - threadsBefore - 1);
    }
    return complete ? 0 : 1;
}
