#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Framework/Context.h"
#include "Support/CollectorTest.h"
#include "TargetFramework/Framework/TargetThread.h"

using namespace Qorva;
using Qorva::Test::Gate;
using Qorva::Test::JobLog;
using Qorva::Test::TestJob;
using Qorva::Test::TestTarget;

namespace {

constexpr int Workers = TargetManager::MaxWorkers;

// A test job that also remembers the worker object it ran on.
class WorkerProbe : public TestJob
{
public:
    WorkerProbe(NeverNull<Target> const& target, JobLog& log, int number, TargetThread** worker)
        : TestJob(target, log, number), _worker(worker)
    {
    }
    void OnProcessCustomMessage(NeverNull<Target> const& target) override
    {
        *_worker = dynamic_cast<TargetThread*>(Context::AttachedThread());
        TestJob::OnProcessCustomMessage(target);
    }

private:
    TargetThread** _worker;
};

} // namespace

class TargetThreadPoolTest : public Qorva::Test::CollectorTest
{
protected:
    void Post(Target& target, int number, Gate* gate = nullptr)
    {
        collector->PostCustomTargetMessage(
            NeverNullTransfer<Target::CustomTargetMessage>(new TestJob(&target, jobs, number, gate)));
    }
};

TEST_F(TargetThreadPoolTest, AtTheLimitJobsWaitForTheWorkerThatBecomesIdle)
{
    TestTarget& target = AddTestTarget("t");
    constexpr int Jobs = Workers + 6;
    std::vector<Gate> gates(Jobs);
    for (int job = 0; job < Jobs; ++job)
        Post(target, job, &gates[job]);

    ASSERT_TRUE(jobs.WaitForStarted(Workers));
    std::set<std::thread::id> threads;
    for (int job = 0; job < Workers; ++job)
        threads.insert(jobs.ThreadOf(job));
    EXPECT_EQ(threads.size(), static_cast<size_t>(Workers));

    // Each job let go hands its worker to the oldest waiting job, and no further worker appears.
    for (int released = 0; released < Jobs - Workers; ++released) {
        int waiting = Workers + released;
        EXPECT_EQ(jobs.StartedCount(), waiting);
        gates[released].Open();
        ASSERT_TRUE(jobs.WaitForStarted(waiting + 1));
        EXPECT_EQ(jobs.ThreadOf(waiting), jobs.ThreadOf(released));
    }
    for (Gate& gate : gates)
        gate.Open();
    ASSERT_TRUE(jobs.WaitForEnded(Jobs));
}

TEST_F(TargetThreadPoolTest, AWorkerAnnouncingItselfWhileStackedIsHandedOneJobOnly)
{
    TestTarget& target = AddTestTarget("t");
    // The pool idles with its first worker on the idle stack.
    TargetThread* first = nullptr;
    collector->PostCustomTargetMessage(
        NeverNullTransfer<Target::CustomTargetMessage>(new WorkerProbe(&target, jobs, -1, &first)));
    ASSERT_TRUE(jobs.WaitForEnded(1));
    ASSERT_NE(first, nullptr);
    // Work that reaches the stacked worker outside the dispatcher makes it announce itself once
    // more, as the first worker does when it starts.
    first->PostTargetMessage(NeverNullTransfer<TargetMessage>(new TestJob(&target, jobs, -2)));
    ASSERT_TRUE(jobs.WaitForEnded(2));

    constexpr int Jobs = Workers + 6;
    std::vector<Gate> gates(Jobs);
    for (int job = 0; job < Jobs; ++job)
        Post(target, job, &gates[job]);
    for (int job = 1; job < Jobs; ++job)
        gates[job].Open();
    // Had two of them gone to one worker, the second would wait behind the held first one.
    EXPECT_TRUE(jobs.WaitForEnded(2 + Jobs - 1, std::chrono::seconds(30)));
    gates[0].Open();
    ASSERT_TRUE(jobs.WaitForEnded(2 + Jobs));
}

TEST_F(TargetThreadPoolTest, AClosingTargetsJobsAreDroppedButItsCloseRuns)
{
    TestTarget& busy = AddTestTarget("busy");
    TestTarget& closing = AddTestTarget("closing");
    Gate hold;
    for (int job = 0; job < Workers; ++job)
        Post(busy, job, &hold);
    ASSERT_TRUE(jobs.WaitForStarted(Workers));
    // Every worker is busy, so these wait in the pool's queue.
    Post(closing, 100);
    Post(closing, 101);
    collector->RemoveTarget(&closing);
    hold.Open();

    ASSERT_TRUE(Qorva::Test::Eventually([&] { return closing.EventCount("OnClose") == 1; }));
    ASSERT_TRUE(jobs.WaitForEnded(Workers));
    Post(busy, 200);
    ASSERT_TRUE(jobs.WaitForEnded(Workers + 1));
    EXPECT_FALSE(jobs.HasStarted(100));
    EXPECT_FALSE(jobs.HasStarted(101));
    EXPECT_EQ(LogCount("closing"), 1) << "only the close's own line";
}

TEST_F(TargetThreadPoolTest, ShutdownRunsTheCloseJobsDropsTheRestAndLetsWorkersFinish)
{
    TestTarget& busy = AddTestTarget("busy");
    TestTarget& waiting = AddTestTarget("waiting");
    Gate hold;
    for (int job = 0; job < Workers; ++job)
        Post(busy, job, &hold);
    ASSERT_TRUE(jobs.WaitForStarted(Workers));
    Post(waiting, 100);
    Post(waiting, 101);

    std::thread destroyer([&] { collector.reset(); });
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return LogCount("Waiting for target threads to complete...") == 1; }));
    hold.Open();
    destroyer.join();

    EXPECT_EQ(jobs.EndedCount(), Workers);
    EXPECT_FALSE(jobs.HasStarted(100));
    EXPECT_FALSE(jobs.HasStarted(101));
    EXPECT_EQ(LogCount("Processing target shutdown for busy"), 1);
    EXPECT_EQ(LogCount("Processing target shutdown for waiting"), 1);
    EXPECT_EQ(LogCount("Closing thread pool."), 1);
}
