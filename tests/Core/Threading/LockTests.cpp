/*
 * Checks Lock through StackLock from several threads: the holder can take it again while another
 * thread waits, and guarded increments are not lost.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Lock.h"

using namespace Qorva;

TEST(LockTest, RecursiveForItsOwnerExclusiveForOthers)
{
    Lock lock;
    std::atomic<bool> otherInside{false};
    AutoResetEvent otherTrying;
    std::thread other;
    {
        StackLock outer(lock);
        StackLock inner(lock); // the same thread may take it again
        other = std::thread([&] {
            otherTrying.Set();
            StackLock mine(lock);
            otherInside = true;
        });
        // The event proves the other thread is running and about to take the lock, so the check
        // below is not passed merely because the thread has yet to start.
        otherTrying.Wait();
        EXPECT_FALSE(otherInside.load());
    }
    // Joining inside the block would deadlock, because the other thread needs the lock that outer
    // and inner still hold.
    other.join();
    EXPECT_TRUE(otherInside.load());
}

TEST(LockTest, CountersStayExactUnderContention)
{
    Lock lock;
    long counter = 0;
    std::thread workers[4];
    for (auto& worker : workers)
        worker = std::thread([&] {
            for (int i = 0; i < 20000; ++i) {
                StackLock guard(lock);
                // The counter is a plain long, so 4 × 20000 = 80000 comes out only if the lock
                // serialises the increments.
                ++counter;
            }
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(counter, 80000);
}
