#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "Core/Threading/AutoResetEvent.h"

using namespace Qorva;

TEST(AutoResetEventTest, SignalIsConsumedByOneWait)
{
    AutoResetEvent event;
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.WaitMs(0));
    event.Set();
    event.Set(); // several sets before a wait count as one
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.WaitMs(0));
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.WaitMs(0));
    EXPECT_FALSE(event.Wait(0)); // waits (one second at most) and reports no signal
    EXPECT_FALSE(event.Wait(-5));
}

TEST(AutoResetEventTest, WaitWakesOnSetFromAnotherThread)
{
    AutoResetEvent event;
    std::thread setter([&] { event.Set(); });
    event.Wait();
    setter.join();
    EXPECT_FALSE(event.IsSet());

    std::thread late([&] { event.Set(); });
    EXPECT_TRUE(event.WaitMs(60000));
    late.join();
}

// A Set that lands around a timed wait's deadline must still be delivered, by that wait or the
// next one: the setter only moves on once the waiter has seen each signal.
TEST(AutoResetEventTest, NoSignalIsLostAroundTimeouts)
{
    AutoResetEvent event;
    AutoResetEvent received;
    constexpr int Signals = 300;
    std::atomic<int> seen{0};
    std::atomic<bool> gaveUp{false};
    std::thread waiter([&] {
        for (int i = 0; i < Signals && !gaveUp; ++i) {
            int misses = 0;
            while (!event.WaitMs(1)) {
                // Bounded so that a lost signal fails the test instead of hanging it.
                if (++misses > 60000) {
                    gaveUp = true;
                    return;
                }
            }
            seen.fetch_add(1);
            received.Set();
        }
    });
    for (int i = 0; i < Signals && !gaveUp; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500 + (i * 37) % 1000));
        event.Set();
        while (!received.WaitMs(100) && !gaveUp) {
        }
    }
    waiter.join();
    EXPECT_FALSE(gaveUp.load());
    EXPECT_EQ(seen.load(), Signals);
}
