/*
 * Tests the work that targets hand to the manager's worker pool: authentication, fetches, closes,
 * custom jobs and the default archive choice. A test begins work on a target or posts it to the
 * collector, holds it at a gate where timing matters, then polls for the effect with a deadline,
 * because workers run beside the test thread. Errors meant for the application arrive only when
 * the test pumps the collector, while log lines are read from the captured trace. Whatever holds a
 * job must be set up before the job is posted, and be let go before the test waits for it to end.
 */
#include <atomic>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Framework/Credentials.h"
#include "Core/Framework/Exception.h"
#include "Core/Time/TimeSpan.h"
#include "Support/CollectorTest.h"
#include "Support/TestStrings.h"
#include "TargetFramework/Targets/ArvelTarget.h"

using namespace Qorva;
using Qorva::Test::Gate;
using Qorva::Test::TestJob;
using Qorva::Test::TestTarget;

namespace {

constexpr uint64_t Hour = TimeSpan::TicksPerHour;
// 2024-03-01T00:00:00.
constexpr uint64_t March = 638448480000000000ULL;

DateTime At(int minute)
{
    return DateTime(March + static_cast<uint64_t>(minute) * TimeSpan::TicksPerMinute, false);
}

// A custom job that throws, and notes when the pool has deleted it.
class ThrowingJob : public Target::CustomTargetMessage
{
public:
    ThrowingJob(NeverNull<Target> const& target, std::atomic<bool>& deleted) : CustomTargetMessage(target), _deleted(deleted)
    {
    }
    // The pool owns the job, so this flag is how a test learns that the worker has finished with
    // it.
    ~ThrowingJob() override { _deleted = true; }
    void OnProcessCustomMessage(NeverNull<Target> const&) override { throw RuntimeException("array went away"); }

private:
    // Refers to a flag in the test body, which has to outlive the job.
    std::atomic<bool>& _deleted;
};

// Returning true marks the error as handled, so it is not passed on to the application.
bool HandleEveryError(task_execution_context const*, void*, Exception const&)
{
    return true;
}

// An Arvel target whose archives cover a given range; it notes the range it is asked for.
class TestArvel : public ArvelTarget
{
public:
    TestArvel(NeverNull<TargetManager> const& manager, DateTime start, TimeSpan span)
        : ArvelTarget(manager, String("array")), _name("array"), _start(start), _span(span)
    {
    }
    IString const& GetDisplayName() const override { return _name; }
    void Authenticate(CanBeNull<Credentials> const&) override {}
    void GetArchiveRange(DateTime& start, TimeSpan& span) override
    {
        start = _start;
        span = _span;
    }
    // Locks because the test polls Selected() while another thread may be recording the choice.
    void OnArchiveRangeSelected(DateTime const& start, TimeSpan const& span) override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _selected.emplace_back(start, span);
    }
    // Returns a copy, so the caller can index the result after the lock is released.
    std::vector<std::pair<DateTime, TimeSpan>> Selected() const
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _selected;
    }

private:
    String _name;
    DateTime _start;
    TimeSpan _span;
    mutable std::mutex _mutex;
    std::vector<std::pair<DateTime, TimeSpan>> _selected;
};

} // namespace

class TargetJobsTest : public Qorva::Test::CollectorTest
{
protected:
    // Holds every worker with a job of its own target until the test lets go of them.
    TestTarget& OccupyAllWorkers()
    {
        TestTarget& busy = AddTestTarget("busy");
        // One job for each worker, each with a gate of its own, so a test can free a single worker
        // and leave the others held.
        for (int job = 0; job < TargetManager::MaxWorkers; ++job)
            collector->PostCustomTargetMessage(
                NeverNullTransfer<Target::CustomTargetMessage>(new TestJob(&busy, jobs, job, &busyGates[job])));
        // Until every job has started, a free worker could still take whatever the test posts
        // next. EXPECT is used because ASSERT returns without a value, which a function returning
        // a reference cannot do.
        EXPECT_TRUE(jobs.WaitForStarted(TargetManager::MaxWorkers));
        return busy;
    }
    // A gate may already be open here: the coalescing test opens the first one beforehand.
    void ReleaseAllWorkers()
    {
        for (Gate& gate : busyGates)
            gate.Open();
    }

    // Sized once and not resized, since the posted jobs are given pointers to its elements.
    std::vector<Gate> busyGates = std::vector<Gate>(TargetManager::MaxWorkers);
};

TEST_F(TargetJobsTest, TheAuthenticationJobHoldsItsOwnCopyOfTheCredentials)
{
    TestTarget& target = AddTestTarget("host");
    std::mutex mutex;
    std::vector<std::string> seen;
    // Runs on the workers, possibly two at once, hence the lock around the shared list.
    target.onAuthenticate = [&](TestTarget&, CanBeNull<Credentials> const& credentials) {
        std::lock_guard<std::mutex> guard(mutex);
        seen.push_back(credentials.IsNull() ? "none" : Qorva::Test::Text(credentials->_domain) + "|" + Qorva::Test::Text(credentials->_userName));
    };
    // Set before either job is posted, since a worker may pick one up at once.
    target.holdAuthenticate = true;

    target.BeginAuthenticate(CanBeNull<Credentials>());
    {
        Secret password;
        password.SetFromPlainText(String("pw"));
        // The name is split at the backslash: the job is expected to see domain CORP and user
        // alice.
        auto* credentials = new Credentials(String("CORP\\alice"), password);
        target.BeginAuthenticate(credentials);
        // Gone before the job can run: the job must hold a copy.
        credentials->_userName = String("mallory");
        delete credentials;
    }
    target.authenticateGate.Open();
    ASSERT_TRUE(target.authenticateGate.WaitForArrivals(2));
    std::lock_guard<std::mutex> guard(mutex);
    // The two jobs may run in either order. Sorting puts "CORP|alice" first, as an upper-case C
    // sorts before a lower-case n.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"CORP|alice", "none"}));
}

// Five polls, at minutes 0, 2, 4, 6 and 8, meet a full pool. Three jobs queue and two are refused,
// which gives the two log lines. The first job to run fetches minute 8, the newest, and the other
// two find nothing newer and end without a fetch.
TEST_F(TargetJobsTest, FetchesThatPileUpAreCoalescedIntoTheNewestPoll)
{
    TestTarget& target = AddTestTarget("fetcher");
    OccupyAllWorkers();
    // At most three jobs wait; every poll, refused or not, is remembered as the newest.
    for (int minute = 0; minute < 5; ++minute) {
        DateTime time = At(minute * 2);
        target.BeginFetch(time);
    }
    EXPECT_EQ(target.QueuedFetches(), Target::MaxQueuedFetches);

    // One worker at a time, so the three fetch jobs run one after the other.
    busyGates[0].Open();
    // The other workers stay held until the queue is empty, as two fetch jobs running side by side
    // would make the outcome depend on timing.
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return target.QueuedFetches() == 0; }));
    ReleaseAllWorkers();

    std::vector<TestTarget::FetchCall> fetches = target.Fetches();
    ASSERT_EQ(fetches.size(), 1u);
    // Five polls were begun, yet the fetch is number 0: a number is not used up by each call of
    // BeginFetch.
    EXPECT_EQ(fetches[0].sequence, 0);
    EXPECT_EQ(fetches[0].time, At(8));
    EXPECT_EQ(LogCount("[INFO ] Skipping fetch for target fetcher due to backlog."), 2);
}

TEST_F(TargetJobsTest, PollsBegunWhileAFetchRunsAreFetchedAsTheNewestOnceItEnds)
{
    TestTarget& target = AddTestTarget("slow");
    target.holdFetch = true;
    DateTime first = At(0);
    target.BeginFetch(first);
    // The first poll is recorded and its fetch has taken its time: the next jobs end at once.
    ASSERT_TRUE(target.fetchGate.WaitForArrivals(1));
    for (int minute : {2, 4, 6, 8}) {
        DateTime missed = At(minute);
        target.BeginFetch(missed);
        // The count includes the running fetch, so 1 means that the job for this poll has ended.
        // Without the wait the jobs could pile up to the limit and a poll would be refused, which
        // the last check forbids.
        ASSERT_TRUE(Qorva::Test::Eventually([&] { return target.QueuedFetches() == 1; }));
    }
    EXPECT_EQ(target.Fetches().size(), 1u);

    target.fetchGate.Open();
    // Minute 8 must be fetched before the next poll begins, or minute 10 could replace it as the
    // newest and only two fetches would be seen.
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return target.QueuedFetches() == 0; }));
    DateTime next = At(10);
    target.BeginFetch(next);
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return target.Fetches().size() == 3; }));

    std::vector<TestTarget::FetchCall> fetches = target.Fetches();
    ASSERT_EQ(fetches.size(), 3u);
    EXPECT_EQ(fetches[0].time, At(0));
    EXPECT_EQ(fetches[0].sequence, 0);
    EXPECT_EQ(fetches[1].time, At(8));
    // The polls at minutes 2, 4 and 6 used up numbers 1 to 3 although they were not fetched
    // themselves.
    EXPECT_EQ(fetches[1].sequence, 4);
    EXPECT_EQ(fetches[2].time, At(10));
    EXPECT_EQ(fetches[2].sequence, 5);
    EXPECT_EQ(LogCount("Skipping fetch"), 0);
}

TEST_F(TargetJobsTest, AClosingTargetWaitsForItsRunningFetchButNotBeyondTheCloseWait)
{
    struct Row
    {
        const char* name;
        bool fetchRunning;
        // The fetch is let go while the close waits; otherwise only after the close.
        bool fetchEndsInTime;
    };
    for (Row row : {Row{"idle", false, false}, Row{"fetch ends in time", true, true}, Row{"fetch outlasts the wait", true, false}}) {
        SCOPED_TRACE(row.name);
        state.Trace().Clear();
        TestTarget& target = AddTestTarget(row.name);
        // A minute is ample for the test to open the gate while the close waits; 200 ms lets the
        // wait run out quickly when the fetch stays held.
        target.SetCloseWaitMs(row.fetchEndsInTime ? 60000 : 200);
        target.holdFetch = true;
        if (row.fetchRunning) {
            DateTime time = At(0);
            target.BeginFetch(time);
            ASSERT_TRUE(target.fetchGate.WaitForArrivals(1));
            // A poll missed while the fetch runs is not fetched once the target closes.
            DateTime missed = At(2);
            target.BeginFetch(missed);
            ASSERT_TRUE(Qorva::Test::Eventually([&] { return target.QueuedFetches() == 1; }));
        }

        collector->RemoveTarget(&target);
        if (row.fetchEndsInTime) {
            // The log line shows that the close has reached its wait, so the missing OnClose below
            // means it is waiting and not merely that it has yet to start.
            ASSERT_TRUE(Qorva::Test::Eventually([&] { return LogCount("[INFO ] Waiting for last fetch to complete") == 1; }));
            EXPECT_EQ(target.EventCount("OnClose"), 0);
            target.fetchGate.Open();
        }
        // When the fetch outlasts the wait, OnClose arrives here with the gate still shut.
        ASSERT_TRUE(Qorva::Test::Eventually([&] { return target.EventCount("OnClose") == 1; }));
        // Frees the worker of the fetch that outlasted the wait; for the other rows it changes
        // nothing.
        target.fetchGate.Open();
        ASSERT_TRUE(Qorva::Test::Eventually([&] { return target.QueuedFetches() == 0; }));

        // One "Fetch" at most: a fetch of the poll missed at minute 2 would show up as a second
        // one.
        std::vector<std::string> expected = {"OnThreadClosing", "OnClose"};
        if (row.fetchRunning)
            expected.insert(expected.begin(), "Fetch");
        EXPECT_EQ(target.Events(), expected);
        EXPECT_EQ(LogCount("[INFO ] Processing target shutdown for " + std::string(row.name)), 1);
        EXPECT_EQ(LogCount("Waiting for last fetch to complete"), row.fetchRunning ? 1 : 0);
    }
}

TEST_F(TargetJobsTest, AFailingCustomJobBecomesAFatalErrorOfItsTarget)
{
    TestTarget& target = AddTestTarget("array");
    std::atomic<bool> deleted{false};
    collector->PostCustomTargetMessage(NeverNullTransfer<Target::CustomTargetMessage>(new ThrowingJob(&target, deleted)));
    ASSERT_TRUE(collector->PumpUntilCount("OnCommunicationError", 1));
    Qorva::Test::Callback error = collector->Callbacks("OnCommunicationError")[0];
    EXPECT_EQ(error.target, &target);
    EXPECT_EQ(error.code, 0x20000000);
    EXPECT_EQ(error.text, "Runtime Error: array went away\n\nPlease check logs for additional information.");
    std::vector<std::string> lines = LogLines("Failed to Execute Custom Target Message [id:");
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start of the line, so a result of
    // 0 means the line begins with this text.
    EXPECT_EQ(lines[0].rfind("[ERROR] ", 0), 0u);
    EXPECT_NE(lines[0].find("'array went away'"), std::string::npos);

    // Handled by its error callback: nothing reaches the application, and the worker goes on.
    std::atomic<bool> handledDeleted{false};
    // The raw pointer is kept just long enough to set the callback. Once posted, the job may be
    // deleted at any moment and must not be touched.
    auto* handled = new ThrowingJob(&target, handledDeleted);
    handled->on_error(&HandleEveryError);
    collector->PostCustomTargetMessage(NeverNullTransfer<Target::CustomTargetMessage>(handled));
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return handledDeleted.load(); }));
    collector->PostCustomTargetMessage(NeverNullTransfer<Target::CustomTargetMessage>(new TestJob(&target, jobs, 1)));
    ASSERT_TRUE(jobs.WaitForEnded(1));
    // Pumps once more so that an error posted by the handled job would be delivered before the
    // count is checked.
    collector->MessagePumpAwake();
    EXPECT_EQ(collector->Count("OnCommunicationError"), 1);
    // One line from each failing job: handling the error keeps it from the application but not
    // from the log.
    EXPECT_EQ(LogCount("Failed to Execute Custom Target Message [id:"), 2);
}

TEST_F(TargetJobsTest, AJobThatThrowsIsReportedAsItsTargetsErrorAndTheWorkersGoOn)
{
    TestTarget& target = AddTestTarget("host");
    // Throws a standard exception rather than one of the framework's own, and only for the first
    // fetch, so the second can show that the target still works.
    target.onFetch = [](TestTarget&, int sequence, DateTime) {
        if (sequence == 0)
            throw std::invalid_argument("stoi");
    };
    target.onClose = [](TestTarget&) { throw RuntimeException("close failed"); };
    DateTime first = At(0);
    target.BeginFetch(first);
    ASSERT_TRUE(collector->PumpUntilCount("OnCommunicationError", 1));
    Qorva::Test::Callback error = collector->Callbacks("OnCommunicationError")[0];
    EXPECT_EQ(error.target, &target);
    EXPECT_EQ(error.code, 0x40000000);
    EXPECT_EQ(error.text, "stoi");
    EXPECT_EQ(LogCount("A job of target host failed: stoi"), 1);
    // A fetch that throws must still leave the queue count, or failed fetches would use up the
    // places for later polls.
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return target.QueuedFetches() == 0; }));

    // The next poll is fetched; a close that throws still closes the target.
    DateTime second = At(2);
    target.BeginFetch(second);
    // The fetch that threw is recorded too, so the second poll makes two.
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return target.Fetches().size() == 2; }));
    target.ShutdownTarget();
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return target.EventCount("OnClose") == 1; }));
    // Destroying the collector waits for its workers, so the line logged after OnClose threw is in
    // the trace by the next check.
    collector.reset();
    EXPECT_EQ(LogCount("A job of target host failed: Runtime Error: close failed"), 1);
}

TEST_F(TargetJobsTest, TheDefaultArchiveChoiceAsksForTheNewest24Hours)
{
    struct Row
    {
        uint64_t spanHours;
        uint64_t startMovesHours;
        bool local;
    };
    // An archive of 30 hours has its start moved by 30 - 24 = 6 hours, and one of 25 hours by 1.
    // At 24 hours or less the start stays put, and the span asked for is 24 hours even when the
    // archive holds only 5.
    for (Row row : {Row{30, 6, false}, Row{30, 6, true}, Row{5, 0, false}, Row{24, 0, true}, Row{25, 1, false}}) {
        SCOPED_TRACE(row.spanHours);
        state.Trace().Clear();
        DateTime oldest(March, row.local);
        // The collector takes ownership below, and the pointer stays usable because the collector
        // keeps its targets until it is destroyed.
        auto* array = new TestArvel(collector.get(), oldest, TimeSpan(row.spanHours * Hour));
        collector->AddTarget(NeverNullTransfer<Target>(array));
        collector->OnArvelArchivesAvailable(array);
        ASSERT_TRUE(Qorva::Test::Eventually([&] { return array->Selected().size() == 1; }));
        auto [start, span] = array->Selected()[0];
        EXPECT_EQ(start.GetTicks(), March + row.startMovesHours * Hour);
        EXPECT_EQ(start.IsLocal(), row.local);
        EXPECT_EQ(span.GetTicks(), 24 * Hour);
        EXPECT_EQ(LogCount("[INFO ] OnArvelArchivesAvailable() default handler"), 1);
    }
}
