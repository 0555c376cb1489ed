/*
 * Drives the collector's clock by hand with made-up times and checks which targets each tick
 * fetches, what it logs, and how polling ends. A tick has an effect on the targets once polling
 * has been started, and the fetches it begins finish later, so the tests wait for the queue to
 * empty before they look at results. The time of the previous tick lives in the process-wide
 * g_last, which the fixture resets and one test sets directly. The stop tests check that a running
 * tick is waited for and that each target closes once. The last test uses the real timer.
 */
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Time/TimeSpan.h"
#include "Support/CollectorTest.h"
#include "Support/TestStrings.h"

using namespace Qorva;
using Qorva::Test::Gate;
using Qorva::Test::TestTarget;

namespace {

// 2024-03-01T00:00:00 UTC.
constexpr uint64_t March = 638448480000000000ULL;

// The time of tick n (counting from 1) of a clock that ticks every 5 seconds.
DateTime TickTime(int n)
{
    // Tick 1 is 00:00:05 and tick 25 is 00:02:05, two minutes later. The false makes the time UTC.
    return DateTime(March + static_cast<uint64_t>(n) * 5 * TimeSpan::TicksPerSecond, false);
}

// Moves a time by a possibly negative or fractional number of seconds. The sum is done in signed
// numbers so that a negative step goes back, and the fraction is cut to whole ticks: 0.2 seconds
// are 2,000,000 ticks.
DateTime Seconds(DateTime const& from, double seconds)
{
    return DateTime(static_cast<uint64_t>(static_cast<int64_t>(from.GetTicks()) +
                                          static_cast<int64_t>(seconds * TimeSpan::TicksPerSecond)),
                    false);
}

// The times the target was given, in the order its fetches were recorded.
std::vector<DateTime> FetchTimes(TestTarget const& target)
{
    std::vector<DateTime> times;
    for (TestTarget::FetchCall const& fetch : target.Fetches())
        times.push_back(fetch.time);
    return times;
}

} // namespace

class PollClockTest : public Qorva::Test::CollectorTest
{
protected:
    // The clock's memory of the previous tick is the process's: no test may inherit one.
    PollClockTest() { g_last = DateTime(); }

    // Runs tick n and waits until the fetches it began are over.
    void Tick(int n, std::vector<TestTarget*> const& targets)
    {
        // Waiting here keeps one tick's fetches from running into the next. A target that was not
        // fetched passes at once. The assertion returns from this helper alone, so after a failure
        // the calling test goes on.
        collector->Tick(TickTime(n));
        for (TestTarget* target : targets)
            ASSERT_TRUE(Qorva::Test::Eventually([&] { return target->QueuedFetches() == 0; }));
    }
};

// At 5 seconds a tick, a period of 120 is 24 ticks and one of 60 is 12. A target is fetched when
// its counter stands at 0 and the counter then moves on, which gives ticks 1, 25 and 49 for the
// first and every twelfth tick for the second. A period of 0 means the target is never polled.
TEST_F(PollClockTest, EachTargetIsFetchedWhenItsCounterComesRoundWithThatTicksTime)
{
    TestTarget& everyTwoMinutes = AddTestTarget("a", 120);
    TestTarget& everyMinute = AddTestTarget("b", 60);
    TestTarget& never = AddTestTarget("z", 0);
    std::vector<TestTarget*> targets = {&everyTwoMinutes, &everyMinute, &never};
    collector->StartPollingByHand();

    TestTarget* late = nullptr;
    for (int n = 1; n <= 49; ++n) {
        Tick(n, targets);
        // After tick 24 the counter is back at 0, so the fetch follows on tick 25.
        EXPECT_EQ(everyTwoMinutes.Tick(), n % 24) << "after tick " << n;
        EXPECT_EQ(never.Tick(), 0);
        if (n == 3) {
            // Added after tick 3 with its counter at 0, so it is fetched on tick 4 and again 24
            // ticks later, on tick 28. It keeps its own rhythm and does not join that of the
            // others.
            late = &AddTestTarget("late", 120);
            targets.push_back(late);
        }
    }

    EXPECT_EQ(FetchTimes(everyTwoMinutes), (std::vector<DateTime>{TickTime(1), TickTime(25), TickTime(49)}));
    std::vector<int> sequences;
    for (TestTarget::FetchCall const& fetch : everyTwoMinutes.Fetches())
        sequences.push_back(fetch.sequence);
    // Each fetch also carries a running number that starts at 0 for its target.
    EXPECT_EQ(sequences, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(FetchTimes(everyMinute),
              (std::vector<DateTime>{TickTime(1), TickTime(13), TickTime(25), TickTime(37), TickTime(49)}));
    EXPECT_TRUE(never.Fetches().empty());
    // Added while polling: fetched at the next tick.
    EXPECT_EQ(FetchTimes(*late), (std::vector<DateTime>{TickTime(4), TickTime(28)}));
}

TEST_F(PollClockTest, ATickOutsidePollingFetchesNothingAndMovesNoCounter)
{
    TestTarget& target = AddTestTarget("t");
    // Polling has not started yet, so this tick must leave no trace; otherwise the counter would
    // read 2 after the next one.
    Tick(1, {&target});
    EXPECT_EQ(target.Tick(), 0);
    EXPECT_TRUE(target.Fetches().empty());

    collector->StartPollingByHand();
    Tick(2, {&target});
    EXPECT_EQ(target.Tick(), 1);
    EXPECT_EQ(target.Fetches().size(), 1u);

    collector->StopPolling();
    // Calls the collector directly, since there is no fetch to wait for.
    collector->Tick(TickTime(3));
    EXPECT_EQ(target.Tick(), 1);
    // No fetch was begun (a job begun now would be dropped and stay counted).
    EXPECT_EQ(target.QueuedFetches(), 0);
}

TEST_F(PollClockTest, WithPollTraceEachPolledTargetIsLoggedAtEachTick)
{
    state.State()->_pollTrace = true;
    TestTarget& target = AddTestTarget("traced");
    // Has no period, so it must be missing from the trace, which the exact comparison of all
    // "Timer for " lines checks.
    AddTestTarget("never", 0);
    collector->StartPollingByHand();
    Tick(1, {&target});
    Tick(2, {&target});

    std::vector<std::string> expected;
    // The logged tick is the counter before this tick moves it: 0 with a poll at the first tick, 1
    // without one at the second.
    for (auto [n, rest] : {std::pair{1, " poll=1 tick=0"}, std::pair{2, " poll=0 tick=1"}}) {
        String at;
        TickTime(n).DisplaySeconds(at);
        expected.push_back("[INFO ] Timer for traced at " + Qorva::Test::Text(at) + rest);
    }
    EXPECT_EQ(LogLines("Timer for "), expected);
}

TEST_F(PollClockTest, TicksCloserThanAFifthOfASecondAreLoggedAndTheTickGoesOn)
{
    struct Row
    {
        const char* name;
        double gap;
        // The line logged (the seconds are printed whole), or none.
        const char* line;
    };
    std::vector<Row> rows = {
        {"a regular period", 5.0, nullptr},
        {"just apart enough", 0.2, nullptr},
        {"too close", 0.1, "[ERROR] total seconds = 0"},
        {"at the same instant", 0.0, "[ERROR] total seconds = 0"},
        {"the clock set back an hour", -3600.0, "[ERROR] total seconds = -3600"},
    };
    // A period of 5 seconds is a single tick, so every tick is due to fetch and the loop can
    // expect exactly one more each time.
    TestTarget& target = AddTestTarget("t", 5);
    collector->StartPollingByHand();
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row must see the lines of its own tick and none from the rows before.
        state.Trace().Clear();
        size_t fetches = target.Fetches().size();
        // The fetch count grows by one per row, so each row starts 5000 seconds after the last and
        // works on fresh times.
        DateTime previous = TickTime(1000 * static_cast<int>(fetches + 1));
        // Setting the remembered tick directly makes the gap exactly the row's. A gap of 0.2 is
        // still accepted, while 0.1 is logged.
        g_last = previous;
        collector->Tick(Seconds(previous, row.gap));
        ASSERT_TRUE(Qorva::Test::Eventually([&] { return target.QueuedFetches() == 0; }));
        // A bad gap is reported but does not cancel the tick: the fetch happens in every row.
        EXPECT_EQ(target.Fetches().size(), fetches + 1);

        std::vector<std::string> expected;
        if (row.line != nullptr)
            expected.push_back(row.line);
        EXPECT_EQ(LogLines("total seconds = "), expected);
    }
}

TEST_F(PollClockTest, PassingTheEndTimeStopsPollingAndTellsTheApplicationOnce)
{
    TestTarget& target = AddTestTarget("t", 5);
    // The start is taken from the real clock somewhere between before and after. One second short
    // of the end counted from before is surely too early, and one second past the end counted from
    // after is surely too late, so the test does not depend on its own speed.
    DateTime before = DateTime::UtcNow();
    collector->StartPollingByHand(TimeSpan(0, 1));
    DateTime after = DateTime::UtcNow();
    // The end is an hour and a minute after the start.
    DateTime end = before + TimeSpan(0, 1);
    end.AddMinutes(1);
    collector->Tick(Seconds(end, -1));
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return target.QueuedFetches() == 0; }));
    EXPECT_EQ(target.Fetches().size(), 1u);
    EXPECT_EQ(collector->Count("OnCollectionPeriodComplete"), 0);

    DateTime passed = after + TimeSpan(0, 1);
    passed.AddMinutes(1);
    // This tick ends polling and does not fetch, although the target is due: the fetch count stays
    // at 1.
    collector->Tick(Seconds(passed, 1));
    EXPECT_EQ(collector->Count("OnCollectionPeriodComplete"), 1);
    EXPECT_EQ(target.Fetches().size(), 1u);
    EXPECT_EQ(target.QueuedFetches(), 0);
    EXPECT_EQ(target.EventCount("CollectionComplete"), 1);
    EXPECT_TRUE(target.IsClosing());
    int notified = LogIndex("[INFO ] TargetManager timer to end the collection period notified.");
    int complete = LogIndex("[INFO ] OnCollectionPeriodComplete()");
    // The timer's notice has to be logged before the application is told.
    ASSERT_GE(notified, 0);
    EXPECT_GT(complete, notified);
}

// Calls StopPolling twice. Each call signals the end of collection to both targets in the order
// they were added, but each target is closed a single time.
TEST_F(PollClockTest, StopPollingEndsEveryActiveTargetsCollectionInOrderAndClosesEachOnce)
{
    TestTarget& first = AddTestTarget("first");
    TestTarget& second = AddTestTarget("second");
    std::mutex mutex;
    std::vector<std::string> completions;
    for (TestTarget* target : {&first, &second})
        target->onCollectionComplete = [&](TestTarget& self) {
            // The hook and the test body share the list and may run on different threads, so both
            // take the lock. IsClosing tells the two calls apart: the targets are still open at
            // the first and closing at the second.
            std::lock_guard<std::mutex> guard(mutex);
            completions.push_back(Qorva::Test::Text(self.GetDisplayName()) + (self.IsClosing() ? " closing" : " open"));
        };

    // While idle there is no timer to stop; the targets end all the same.
    collector->StopPolling();
    collector->StopPolling();
    // Closing finishes in the background, so the test has to wait for it before it counts.
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return first.EventCount("OnClose") == 1 && second.EventCount("OnClose") == 1; }));

    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(completions, (std::vector<std::string>{"first open", "second open", "first closing", "second closing"}));
    // Closing a target does not take it out of the collector.
    EXPECT_EQ(collector->GetTargetCount(), 2);
    EXPECT_EQ(LogCount("Processing target shutdown for first"), 1);
    EXPECT_EQ(LogCount("Processing target shutdown for second"), 1);
}

TEST_F(PollClockTest, StopPollingWaitsForARunningTickAndNoTickFetchesAfterIt)
{
    // With the trace on, a tick asks for the target's name while it logs, and that is the point
    // where the hook below can hold it.
    state.State()->_pollTrace = true;
    TestTarget& target = AddTestTarget("t");
    collector->StartPollingByHand();
    Tick(1, {&target});

    // The next tick is held while it logs the target.
    Gate inTick;
    std::atomic<bool> hold{true};
    // The exchange lets the first request for the name block and all later ones through. Otherwise
    // the close, which asks for the name as well, would stop at the gate too.
    target.onDisplayName = [&] {
        if (hold.exchange(false))
            inTick.Pass();
    };
    std::thread ticking([&] { collector->Tick(TickTime(2)); });
    // StopPolling must not start before the tick is really inside, or it could finish first and
    // nothing would be tested.
    ASSERT_TRUE(inTick.WaitForArrivals(1));
    std::thread stopping([&] { collector->StopPolling(); });
    // Waits for something that must not happen: as long as the tick is held, no target may be told
    // that collection is complete.
    EXPECT_FALSE(Qorva::Test::Eventually([&] { return target.EventCount("CollectionComplete") > 0; },
                                         std::chrono::milliseconds(200)));
    inTick.Open();
    ticking.join();
    stopping.join();
    EXPECT_EQ(target.EventCount("CollectionComplete"), 1);
    // The held tick was allowed to finish its work, so it still counted. The tick after the stop
    // leaves the counter at 2.
    EXPECT_EQ(target.Tick(), 2);

    collector->Tick(TickTime(3));
    EXPECT_EQ(target.Tick(), 2);
    EXPECT_EQ(target.QueuedFetches(), 0);
    EXPECT_EQ(target.Fetches().size(), 1u);
    // The close asks for the name too; it must be over while the hook's state exists.
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return target.EventCount("OnClose") == 1; }));
}

TEST_F(PollClockTest, TheRealTimerTicksAtOnceAndStopPollingEndsTheFetches)
{
    TestTarget& target = AddTestTarget("t");
    // The value -1 would show that the hook never ran. These variables are declared in the test
    // body, so they outlive the collector, which is destroyed before the checks.
    std::atomic<int> fetchesAtDeletion{-1};
    std::atomic<int> queuedAtDeletion{-1};
    // Records the target's state at its very end, when no fetch may be left in the queue.
    target.onDestroyed = [&] {
        fetchesAtDeletion = static_cast<int>(target.Fetches().size());
        queuedAtDeletion = target.QueuedFetches();
    };
    collector->StartPolling();
    // The first tick comes without waiting for a period to pass. The fetch must be complete here,
    // so that the count at deletion is exactly 1.
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return target.Fetches().size() == 1 && target.QueuedFetches() == 0; }));
    collector->StopPolling();
    // Waits for the timer's thread, which ends at the latest when its period runs out.
    collector.reset();
    EXPECT_EQ(fetchesAtDeletion, 1);
    EXPECT_EQ(queuedAtDeletion, 0);
}
