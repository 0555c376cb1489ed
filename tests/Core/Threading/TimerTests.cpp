/*
 * Runs Timer against a handler that counts its calls and can stop the timer from within one. The
 * tests read the handler's atomics from their own thread while the timer's thread updates them,
 * and wait on DoneEvent or poll with a limit instead of trusting exact timing. The handler is
 * declared before its timer throughout, so it is still alive when the timer is destroyed.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Core/Framework/Exception.h"
#include "Core/Threading/Timer.h"

using namespace Qorva;

namespace {

class Counting : public TimerEventHandler
{
public:
    // Stops the timer from inside the call that reaches `stopAt` (0: never).
    explicit Counting(int stopAt = 0) : stopAt(stopAt) {}

    void OnTimerEvent(Timer* timer) override
    {
        // The owner is the thread that built the handler, here the test's own, so a match would
        // mean the timer called back on the wrong thread.
        if (std::this_thread::get_id() == owner)
            onOwnerThread = true;
        int n = ++calls;
        if (n == 1)
            firstCall = true;
        if (stopAt != 0 && n >= stopAt)
            timer->Stop();
    }

    std::thread::id owner = std::this_thread::get_id();
    int stopAt;
    std::atomic<int> calls{0};
    std::atomic<bool> firstCall{false};
    std::atomic<bool> onOwnerThread{false};
};

// Waits (bounded) until the condition holds.
template <class F> bool Eventually(F condition)
{
    // 3000 rounds of 10 ms bound the wait at about 30 seconds; the condition is tried once more
    // after the last sleep.
    for (int i = 0; i < 3000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace

TEST(TimerTest, CallsAtOnceThenEveryPeriodUntilTheHandlerStopsIt)
{
    Counting handler(3);
    Timer timer(&handler, 10);
    timer.Start();
    ASSERT_TRUE(timer.DoneEvent().WaitMs(30000));
    EXPECT_EQ(handler.calls.load(), 3);
    EXPECT_FALSE(handler.onOwnerThread.load());
    EXPECT_TRUE(timer.IsStopRequested());
}

TEST(TimerTest, AStopDuringAWaitMakesNoFurtherCall)
{
    Counting handler;
    // The long period leaves ample time for Stop to arrive while the timer waits between its first
    // and second calls.
    Timer timer(&handler, 300);
    timer.Start();
    ASSERT_TRUE(Eventually([&] { return handler.firstCall.load(); }));
    timer.Stop();
    // A call counts itself as it begins: whatever has begun by now is all there will be.
    int calls = handler.calls.load();
    ASSERT_TRUE(timer.DoneEvent().WaitMs(30000));
    timer.Join();
    EXPECT_EQ(handler.calls.load(), calls);
}

TEST(TimerTest, DestroyingARunningTimerStopsAndJoinsItFirst)
{
    Counting handler;
    auto* timer = new Timer(&handler, 5);
    timer->Start();
    ASSERT_TRUE(Eventually([&] { return handler.calls.load() >= 3; }));
    delete timer; // no Stop: the destructor must end the work before the timer goes
    int calls = handler.calls.load();
    // 50 ms is ten periods of 5 ms, so a thread that had survived the delete would have raised the
    // count by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(handler.calls.load(), calls);
}

TEST(TimerTest, ATimerStoppedBeforeItRunsNeverCalls)
{
    Counting handler;
    {
        Timer timer(&handler, 5);
        timer.Stop();
        timer.Start();
        ASSERT_TRUE(timer.DoneEvent().WaitMs(30000));
    }
    {
        Timer neverStarted(&handler, 5);
    }
    EXPECT_EQ(handler.calls.load(), 0);
}

TEST(TimerTest, ANullHandlerIsRefused)
{
    EXPECT_THROW(Timer(nullptr, 100), NullPtrException);
}
