/*
 * Tests the queue that carries messages from other threads to the main thread. Anything may post
 * with PostTargetCallback, but a message runs only inside a pump, on the thread that pumps, in the
 * order it was queued. The helpers wrap a function in a state and the state in a message, so each
 * test can say inline what its message does. A message that throws ends the pump unless its error
 * callback handles the failure, and the messages behind it stay queued for the next pump.
 */
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Framework/Exception.h"
#include "Support/CollectorTest.h"
#include "Support/TestStrings.h"
#include "TargetFramework/Messaging/PLogWriterMessages.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"

using namespace Qorva;
using Qorva::Test::TestTarget;

namespace {

// Main-thread work given as a function; notes the thread it ran on.
class FunctionState : public CustomMsgState
{
public:
    explicit FunctionState(std::function<void(TargetManager&)> work,
                           task_execution_params const& params = task_execution_params())
        : CustomMsgState(params), _work(std::move(work))
    {
    }
    // Exceptions from the function are let through, which is how the tests below make a message
    // fail.
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override { _work(*manager); }

private:
    std::function<void(TargetManager&)> _work;
};

// The message owns the state and the state owns the function, so whatever the function captures by
// reference must live until the message has run or been deleted.
NeverNullTransfer<TargetManagerMsg> Custom(std::function<void(TargetManager&)> work,
                                           task_execution_params const& params = task_execution_params())
{
    // The parameters go to the message only and the state keeps the defaults, so an error callback
    // given here acts at the message's own boundary.
    return NeverNullTransfer<TargetManagerMsg>(
        new CustomMsg(NeverNullTransfer<CustomMsgState>(new FunctionState(std::move(work))), params));
}

bool HandleEveryError(task_execution_context const*, void*, Exception const&)
{
    return true;
}

// "[id:1f]" out of a boundary line.
std::string IdOf(std::string const& line)
{
    // For a line containing "[id:1f]: ", with the bracket at 0 and "]:" at 6, the length is 6 - 0
    // + 1 = 7, which keeps the closing bracket. A line lacking either mark gives an empty string.
    size_t begin = line.find("[id:");
    size_t end = line.find("]:", begin);
    return begin == std::string::npos || end == std::string::npos ? std::string() : line.substr(begin, end - begin + 1);
}

} // namespace

class TargetManagerQueueTest : public Qorva::Test::CollectorTest
{
};

// Order is promised for each poster's own messages, not between posters, so the numbers are kept
// apart by poster and each list must read 0 to 399.
TEST_F(TargetManagerQueueTest, MessagesFromManyThreadsRunOnThePumpingThreadInTheirOrder)
{
    constexpr int Posters = 6;
    constexpr int PerPoster = 400;
    std::mutex mutex;
    std::map<int, std::vector<int>> ranByPoster;
    std::vector<std::thread::id> threads;
    std::vector<std::thread> posters;
    for (int poster = 0; poster < Posters; ++poster)
        posters.emplace_back([&, poster] {
            for (int i = 0; i < PerPoster; ++i)
                collector->PostTargetCallback(Custom([&, poster, i](TargetManager&) {
                    std::lock_guard<std::mutex> guard(mutex);
                    ranByPoster[poster].push_back(i);
                    threads.push_back(std::this_thread::get_id());
                }));
        });
    // All 6 * 400 = 2400 messages are queued before the first pump.
    for (std::thread& poster : posters)
        poster.join();

    ASSERT_TRUE(collector->PumpUntil([&] {
        std::lock_guard<std::mutex> guard(mutex);
        return static_cast<int>(threads.size()) == Posters * PerPoster;
    }));
    std::vector<int> inOrder(PerPoster);
    for (int i = 0; i < PerPoster; ++i)
        inOrder[i] = i;
    for (int poster = 0; poster < Posters; ++poster)
        EXPECT_EQ(ranByPoster[poster], inOrder) << "poster " << poster;
    // ASSERT stops at the first wrong thread instead of reporting up to 2400 failures.
    for (std::thread::id thread : threads)
        ASSERT_EQ(thread, std::this_thread::get_id());
}

// The running message calls back into the manager to remove a target, add one and post, so the
// manager must allow all three while it is handling a message.
TEST_F(TargetManagerQueueTest, ARunningMessageMayPostAndChangeTheTargets)
{
    TestTarget& leaving = AddTestTarget("leaving");
    std::vector<std::string> ran;
    collector->PostTargetCallback(Custom([&](TargetManager& manager) {
        ran.push_back("first");
        manager.RemoveTarget(&leaving);
        manager.AddTarget(NeverNullTransfer<Target>(new TestTarget(&manager, "joining")));
        // The inner function refers to the test's own list, not to the outer function, so it stays
        // valid after the first message is gone.
        manager.PostTargetCallback(Custom([&](TargetManager&) { ran.push_back("posted by first"); }));
    }));
    // One pump runs what was posted while it ran.
    collector->MessagePumpAwake();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "posted by first"}));
    ASSERT_EQ(collector->GetTargetCount(), 1);
    EXPECT_EQ(Qorva::Test::Text(collector->GetTarget(0)->GetDisplayName()), "joining");
}

TEST_F(TargetManagerQueueTest, WriterMessagesReachTheirOperationsOnThePumpingThread)
{
    std::thread writer([&] {
        collector->PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(new TargetManager::PLogWriterErrorMsg()));
        collector->PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(new TargetManager::CompressionCompleteMsg()));
        collector->PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(new TargetManager::CancelCompleteMsg()));
    });
    writer.join();
    // The three messages come from one thread, so the callbacks must also appear in the order they
    // were posted.
    ASSERT_TRUE(collector->PumpUntil([&] { return collector->Callbacks().size() == 3; }));
    std::vector<std::string> kinds;
    for (Qorva::Test::Callback const& callback : collector->Callbacks()) {
        kinds.push_back(callback.kind);
        EXPECT_EQ(callback.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"OnPLogWriterError", "OnCompressionComplete", "OnCancelComplete"}));
}

// Each boundary that the exception passes logs it and throws it on, so the lines run from the
// innermost outwards. The default handler adds a boundary of its own inside the message's two,
// which makes three lines instead of two.
TEST_F(TargetManagerQueueTest, AFailingCustomMessageIsLoggedAtEachBoundaryAndThrownOn)
{
    struct Row
    {
        const char* name;
        bool applicationCustomMessage;
        // Boundary texts in the order their lines appear.
        std::vector<std::string> boundaries;
    };
    std::vector<Row> rows = {
        {"application override", true, {"Custom Target Message", "Custom TargetManager Message"}},
        {"default handler", false, {"Custom Message", "Custom Target Message", "Custom TargetManager Message"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one trace, and lines left from the first would spoil the count of the
        // second.
        state.Trace().Clear();
        collector->applicationCustomMessage = row.applicationCustomMessage;
        bool laterRan = false;
        collector->PostTargetCallback(Custom([](TargetManager&) { throw RuntimeException("state failed"); }));
        collector->PostTargetCallback(Custom([&](TargetManager&) { laterRan = true; }));

        EXPECT_THROW(collector->MessagePumpAwake(), RuntimeException);
        EXPECT_FALSE(laterRan);

        std::vector<std::string> lines = LogLines("Failed to Execute Custom");
        // Must hold before the loop, which uses the same index for the lines and the boundary
        // texts.
        ASSERT_EQ(lines.size(), row.boundaries.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind("[ERROR] Failed to Execute " + row.boundaries[i] + " [id:", 0), 0u) << lines[i];
            EXPECT_NE(lines[i].find("Runtime Error: 'state failed'"), std::string::npos) << lines[i];
            EXPECT_NE(lines[i].find(" started @ "), std::string::npos) << lines[i];
        }
        // The message's two boundaries report the message; the default handler's reports its state.
        size_t last = lines.size() - 1;
        EXPECT_EQ(IdOf(lines[last]), IdOf(lines[last - 1]));
        if (lines.size() == 3) {
            EXPECT_NE(IdOf(lines[0]), IdOf(lines[1]));
        }

        // The later message is still queued.
        collector->MessagePumpAwake();
        EXPECT_TRUE(laterRan);
    }
}

// The callback belongs to the message, so the failure is logged once at the inner of its two
// boundaries and stops there. The outer boundary sees no exception and logs nothing, and the same
// pump runs the next message.
TEST_F(TargetManagerQueueTest, AnErrorCallbackThatHandlesTheFailureLetsThePumpGoOn)
{
    task_execution_params handled;
    handled.error = &HandleEveryError;
    collector->applicationCustomMessage = true;
    bool laterRan = false;
    collector->PostTargetCallback(Custom([](TargetManager&) { throw RuntimeException("handled"); }, handled));
    collector->PostTargetCallback(Custom([&](TargetManager&) { laterRan = true; }));

    EXPECT_NO_THROW(collector->MessagePumpAwake());
    EXPECT_TRUE(laterRan);
    EXPECT_EQ(LogCount("Failed to Execute Custom Target Message"), 1);
    EXPECT_EQ(LogCount("Failed to Execute Custom TargetManager Message"), 0);
}

// The boundaries log the framework's own exceptions; a standard one passes through them without a
// line, but it still ends the pump.
TEST_F(TargetManagerQueueTest, OtherThrowsPassUnloggedAndTheMessageIsDeleted)
{
    collector->applicationCustomMessage = true;
    bool laterRan = false;
    collector->PostTargetCallback(Custom([](TargetManager&) { throw std::runtime_error("not ours"); }));
    collector->PostTargetCallback(Custom([&](TargetManager&) { laterRan = true; }));

    EXPECT_THROW(collector->MessagePumpAwake(), std::runtime_error);
    EXPECT_EQ(LogCount("Failed to Execute"), 0);
    EXPECT_FALSE(laterRan);
    // Pumping again reaches the later message without a second throw, which shows that the failed
    // one was taken off the queue.
    collector->MessagePumpAwake();
    EXPECT_TRUE(laterRan);
}
