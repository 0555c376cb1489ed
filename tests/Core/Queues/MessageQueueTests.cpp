/*
 * Checks that MessageQueue gives messages out in arrival order, deletes those it still holds,
 * refuses one that is already queued, and keeps every message when four producers feed one
 * consumer. Take hands a dequeued message to its caller, who must delete it. The destructor count
 * is shared by the whole program, so the test that reads it sets it to zero first.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Async/Message.h"
#include "Core/Framework/Exception.h"
#include "Core/Queues/MessageQueue.h"
#include "Core/Threading/AutoResetEvent.h"

using namespace Qorva;

namespace {

std::atomic<int> g_destroyed{0};

class Numbered : public Message
{
public:
    Numbered(int producer, int number) : producer(producer), number(number) {}
    ~Numbered() override { ++g_destroyed; }
    int producer;
    int number;
};

// The cast is unchecked and holds because these tests queue nothing but Numbered. An empty queue
// gives null, which passes through unchanged.
Numbered* Take(MessageQueue& queue)
{
    CanBeNullTransfer<Message> taken = queue.Dequeue();
    return static_cast<Numbered*>(taken.Release());
}

} // namespace

TEST(MessageQueueTest, MessagesLeaveInTheOrderTheyCame)
{
    MessageQueue queue;
    EXPECT_EQ(Take(queue), nullptr);
    for (int i = 1; i <= 3; ++i)
        queue.AddMessage(new Numbered(0, i));
    EXPECT_EQ(queue.GetCount(), 3);
    for (int i = 1; i <= 3; ++i) {
        std::unique_ptr<Numbered> message(Take(queue));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->number, i);
        EXPECT_FALSE(message->IsQueued());
        EXPECT_EQ(queue.GetCount(), 3 - i);
    }
    EXPECT_EQ(Take(queue), nullptr);
    // An emptied queue takes messages again.
    queue.AddMessage(new Numbered(0, 4));
    std::unique_ptr<Numbered> last(Take(queue));
    EXPECT_EQ(last->number, 4);
}

TEST(MessageQueueTest, QueuedMessagesAreDeletedWithTheQueue)
{
    g_destroyed = 0;
    {
        MessageQueue queue;
        for (int i = 0; i < 5; ++i)
            queue.AddMessage(new Numbered(0, i));
        // The deletions add up in three steps: one by hand here, the four left by Clear, and the
        // two added afterwards by the queue's destructor, 1 + 4 + 2 = 7.
        delete Take(queue);
        EXPECT_EQ(g_destroyed.load(), 1);
        queue.Clear();
        EXPECT_EQ(g_destroyed.load(), 5);
        EXPECT_EQ(queue.GetCount(), 0);
        queue.AddMessage(new Numbered(0, 9));
        queue.AddMessage(new Numbered(0, 10));
    }
    EXPECT_EQ(g_destroyed.load(), 7);
}

TEST(MessageQueueTest, AMessageCannotBeQueuedTwice)
{
    MessageQueue queue;
    Numbered* message = new Numbered(0, 1);
    queue.AddMessage(message);
    // The refused call must leave the first entry intact. The queue still owns the message, so
    // nothing is deleted here.
    EXPECT_THROW(queue.AddMessage(message), FailedValidationException);
    EXPECT_EQ(queue.GetCount(), 1);
    std::unique_ptr<Numbered> back(Take(queue));
    EXPECT_EQ(back.get(), message);
    EXPECT_EQ(Take(queue), nullptr);
}

TEST(MessageQueueTest, ManyProducersLoseNothingAndKeepTheirOrder)
{
    const int producers = 4;
    const int perProducer = 20000;
    MessageQueue queue;
    AutoResetEvent wake;
    std::atomic<int> finished{0};
    // Holds the number expected next from each producer, as order is promised per producer and not
    // between them. Only the consumer touches this, received and inOrder until it is joined, so
    // they need no lock.
    std::vector<int> next(producers, 0);
    int received = 0;
    bool inOrder = true;

    std::thread consumer([&] {
        // The loop ends only after all 80000 messages, so a lost one would show as a test that
        // hangs.
        while (received < producers * perProducer) {
            std::unique_ptr<Numbered> message(Take(queue));
            if (!message) {
                // Several Set calls can merge into one wake-up, so the consumer empties the queue
                // before it waits again; the timeout makes it look again regardless.
                wake.WaitMs(100);
                continue;
            }
            if (message->number != next[message->producer])
                inOrder = false;
            next[message->producer] = message->number + 1;
            ++received;
        }
    });
    std::vector<std::thread> threads;
    // The producer's index is captured by value because the loop goes on changing it while the
    // threads run.
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                queue.AddMessage(new Numbered(p, i));
                wake.Set();
            }
            ++finished;
        });
    for (auto& t : threads)
        t.join();
    consumer.join();

    EXPECT_EQ(received, producers * perProducer);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next, std::vector<int>(producers, perProducer));
    EXPECT_EQ(queue.GetCount(), 0);
}
