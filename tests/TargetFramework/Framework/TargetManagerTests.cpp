#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Framework/Exception.h"
#include "Support/CollectorTest.h"
#include "Support/ConsoleCapture.h"
#include "Support/Gate.h"
#include "Support/SilentManager.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"
#include "VmSoap/Ostiv_OstivCollectorConfig_ostivconfig.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"

using namespace Qorva;
using Qorva::Test::TestCollector;
using Qorva::Test::TestTarget;

namespace {

// An ordered record of what happened, shared by objects that note themselves in it.
class Sequence
{
public:
    void Note(std::string const& what)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _events.push_back(what);
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _events;
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _events;
};

// A main-thread message that notes when it runs and when it is deleted.
class NotingState : public CustomMsgState
{
public:
    NotingState(Sequence& sequence, std::string name) : _sequence(sequence), _name(std::move(name)) {}
    ~NotingState() override { _sequence.Note(_name + " deleted"); }
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override
    {
        (void)manager;
        _sequence.Note(_name + " ran");
    }

private:
    Sequence& _sequence;
    std::string _name;
};

// Destroys the collector on a thread of its own, so the test can watch it wait.
class Destroyer
{
public:
    explicit Destroyer(std::unique_ptr<TargetManager> collector)
        : _thread([this, owned = std::move(collector)]() mutable {
              owned.reset();
              std::lock_guard<std::mutex> guard(_mutex);
              _done = true;
              _ended.notify_all();
          })
    {
    }
    ~Destroyer()
    {
        if (_thread.joinable())
            _thread.join();
    }
    void Join() { _thread.join(); }
    bool Done() const
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _done;
    }
    // True once the destruction has ended; false at the deadline.
    bool EndsWithin(std::chrono::milliseconds deadline)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _ended.wait_for(lock, deadline, [&] { return _done; });
    }

private:
    mutable std::mutex _mutex;
    std::condition_variable _ended;
    bool _done = false;
    std::thread _thread;
};

// A part of a manager's own class that notes when it goes, as the application's wake-up event
// goes with the application.
class NotedPart
{
public:
    explicit NotedPart(Sequence& sequence) : _sequence(sequence) {}
    ~NotedPart() { _sequence.Note("part gone"); }

    NotedPart(NotedPart const&) = delete;
    NotedPart& operator=(NotedPart const&) = delete;

private:
    Sequence& _sequence;
};

// A manager whose first wake-up waits at the test's gate, then notes that it returned.
class HeldWakeUpManager : public Qorva::Test::SilentManager
{
public:
    HeldWakeUpManager(Sequence& sequence, Qorva::Test::Gate& gate) : _sequence(sequence), _gate(gate), _part(sequence)
    {
    }
    void OnWakeUpMessagePump() override
    {
        if (!_held.exchange(false))
            return;
        _gate.Pass();
        _sequence.Note("wake-up returned");
    }

private:
    Sequence& _sequence;
    Qorva::Test::Gate& _gate;
    std::atomic<bool> _held{true};
    NotedPart _part;
};

// A test target whose fetch posts an empty poll result at once.
TestTarget* AddZeroTimeTarget(TargetManager& manager, std::string const& name)
{
    auto* target = new TestTarget(NeverNull<TargetManager>(&manager), name);
    target->onFetch = [](TestTarget& self, int, DateTime) {
        self.OnDevicePollResultReceived(NeverNullTransfer<PollResults>(new PollResults(&self)));
    };
    manager.AddTarget(NeverNullTransfer<Target>(target));
    return target;
}

// Until the end of the scope, the calling thread and every thread it starts run on two CPUs of
// the process's own (one when it has only one), each kept busy by a spinning thread, so that a
// worker is often preempted in the middle of a call. The calling thread's CPUs are given back at
// the end.
class TwoBusyCpus
{
public:
    TwoBusyCpus()
    {
        pthread_getaffinity_np(pthread_self(), sizeof _previous, &_previous);
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        for (int cpu = 0, chosen = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu) {
            if (!CPU_ISSET(cpu, &_previous))
                continue;
            CPU_SET(cpu, &pinned);
            ++chosen;
        }
        pthread_setaffinity_np(pthread_self(), sizeof pinned, &pinned);
        for (int i = 0; i < 2; ++i)
            _spinners.emplace_back([this] {
                while (!_stop.load(std::memory_order_relaxed))
                    ;
            });
    }
    ~TwoBusyCpus()
    {
        _stop = true;
        for (std::thread& spinner : _spinners)
            spinner.join();
        pthread_setaffinity_np(pthread_self(), sizeof _previous, &_previous);
    }

    TwoBusyCpus(TwoBusyCpus const&) = delete;
    TwoBusyCpus& operator=(TwoBusyCpus const&) = delete;

private:
    cpu_set_t _previous;
    std::atomic<bool> _stop{false};
    std::vector<std::thread> _spinners;
};

} // namespace

class TargetManagerTest : public Qorva::Test::CollectorTest
{
};

TEST_F(TargetManagerTest, ARemovedTargetIsShutDownOnceAndStaysOwned)
{
    TestTarget& first = AddTestTarget("first");
    TestTarget& second = AddTestTarget("second");
    bool firstDeleted = false;
    first.onDestroyed = [&] { firstDeleted = true; };

    collector->RemoveTarget(&first);
    collector->RemoveTarget(&first);

    ASSERT_EQ(collector->GetTargetCount(), 1);
    EXPECT_EQ(collector->GetTarget(0).ptr(), &second);
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return first.EventCount("OnClose") == 1; }));
    EXPECT_TRUE(first.IsClosing());
    EXPECT_FALSE(second.IsClosing());
    EXPECT_FALSE(firstDeleted);

    collector.reset();
    EXPECT_TRUE(firstDeleted);
    EXPECT_EQ(LogCount("Processing target shutdown for first"), 1);
    EXPECT_EQ(LogCount("Processing target shutdown for second"), 1);
}

TEST_F(TargetManagerTest, RemovingATargetsLastDeviceRemovesTheTarget)
{
    TestTarget& target = AddTestTarget("host");
    TestTarget& other = AddTestTarget("other");
    Machine& machine = target.AddMachine("m1");
    Device& sda = target.AddDevice(machine, "sda");
    Device& sdb = target.AddDevice(machine, "sdb");

    collector->RemoveDevice(&sda);
    EXPECT_EQ(target.DeviceCount(), 1);
    EXPECT_EQ(collector->GetTargetCount(), 2);
    EXPECT_FALSE(target.IsClosing());

    collector->RemoveDevice(&sdb);
    EXPECT_EQ(target.DeviceCount(), 0);
    ASSERT_EQ(collector->GetTargetCount(), 1);
    EXPECT_EQ(collector->GetTarget(0).ptr(), &other);
    EXPECT_TRUE(target.IsClosing());

    // A device of a target that is no longer active is left alone.
    Device& late = target.AddDevice(machine, "sdc");
    collector->RemoveDevice(&late);
    EXPECT_EQ(target.DeviceCount(), 1);
}

TEST_F(TargetManagerTest, CountsAndConfigurationsCoverActiveTargetsOnly)
{
    TestTarget& a = AddTestTarget("a");
    TestTarget& b = AddTestTarget("b");
    TestTarget& c = AddTestTarget("c");
    Machine& am = a.AddMachine("am");
    a.AddDevice(am, "d1");
    a.AddDevice(am, "d2");
    Machine& bm = b.AddMachine("bm");
    b.AddMachine("bm2");
    b.AddDevice(bm, "d3");
    Machine& cm = c.AddMachine("cm");
    c.AddDevice(cm, "d4");
    EXPECT_EQ(collector->GetMachineCount(), 4);
    EXPECT_EQ(collector->GetDeviceCount(), 4);

    collector->RemoveTarget(&b);
    EXPECT_EQ(collector->GetMachineCount(), 2);
    EXPECT_EQ(collector->GetDeviceCount(), 3);

    a.configurationAddress = "address a";
    c.configurationAddress = "address c";
    Ostiv_OstivCollectorConfig_ostivconfig configuration;
    collector->PopulateTargetConfigurations(&configuration);
    ASSERT_EQ(configuration.Target.Count(), 2);
    EXPECT_EQ(Qorva::Test::Text(configuration.Target[0]->Address), "address a");
    EXPECT_EQ(Qorva::Test::Text(configuration.Target[1]->Address), "address c");
}

TEST_F(TargetManagerTest, ABadTargetIndexThrowsWithTheOutOfRangeInside)
{
    AddTestTarget("only");
    for (int index : {-1, 1, 7}) {
        SCOPED_TRACE(index);
        try {
            collector->GetTarget(index);
            ADD_FAILURE() << "no exception";
        } catch (Exception const& error) {
            EXPECT_EQ(error.getExceptionType().std_str(), "Runtime Error");
            EXPECT_EQ(error.getMessage().std_str(), "Failed to get target at index " + std::to_string(index));
            ASSERT_TRUE(error.hasInnerException());
            EXPECT_EQ(error.innerException().getExceptionType().std_str(), "Out Of Range");
            EXPECT_EQ(error.getStack().context_name().std_str(), "GetTarget");
        }
    }
}

TEST_F(TargetManagerTest, DestructionWaitsForEveryCloseJobAndThePool)
{
    TestTarget& slow = AddTestTarget("slow");
    TestTarget& removed = AddTestTarget("removed");
    slow.holdClose = true;
    collector->RemoveTarget(&removed);
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return removed.EventCount("OnClose") == 1; }));

    Destroyer destroyer(std::move(collector));
    ASSERT_TRUE(slow.closeGate.WaitForArrivals(1));
    // Still in OnClose: the manager cannot be gone.
    EXPECT_FALSE(destroyer.Done());
    slow.closeGate.Open();
    destroyer.Join();

    // The close may log before or after the destructor's first line; the last line comes last.
    for (const char* line : {"[INFO ] Waiting for target threads to complete...", "[INFO ] Processing target shutdown for slow",
                             "[INFO ] Closing thread pool.", "[INFO ] Background target threads closed."}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(LogCount(line), 1);
    }
    int closed = LogIndex("Background target threads closed.");
    EXPECT_LT(LogIndex("Waiting for target threads to complete..."), closed);
    EXPECT_LT(LogIndex("Processing target shutdown for slow"), closed);
    EXPECT_LT(LogIndex("Closing thread pool."), closed);
}

// A wait for the closes that lasts names the targets still closing, once, on the console and in
// the trace; a target whose close ended is not named. The held close lasts as long as the test
// needs: the two seconds are the manager's own wait.
TEST_F(TargetManagerTest, AWaitForClosesPastTwoSecondsNamesTheTargetsStillClosing)
{
    TestTarget& slow = AddTestTarget("slow");
    TestTarget& quick = AddTestTarget("quick");
    slow.holdClose = true;
    Qorva::Test::TemporaryDirectory folder("still-closing");
    Qorva::Test::ConsoleCapture console(folder.File("console.txt"));

    Destroyer destroyer(std::move(collector));
    ASSERT_TRUE(slow.closeGate.WaitForArrivals(1));
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return quick.EventCount("OnClose") == 1; }));
    ASSERT_TRUE(Qorva::Test::Eventually([&] { return LogCount("Still closing after 2 seconds: ") == 1; }))
        << "no line while a close was held";
    EXPECT_EQ(LogCount("[INFO ] Still closing after 2 seconds: slow"), 1);
    slow.closeGate.Open();
    destroyer.Join();
    console.Restore();

    EXPECT_EQ(LogCount("Still closing after 2 seconds: "), 1);
    std::string const shown = console.Text();
    EXPECT_NE(shown.find("Still closing the connections to: slow\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("quick"), std::string::npos) << shown;
}

TEST_F(TargetManagerTest, DestructionWithoutTargetsClosesThePoolOnce)
{
    collector.reset();
    EXPECT_EQ(LogCount("Closing thread pool."), 1);
    EXPECT_LT(LogIndex("Closing thread pool."), LogIndex("Background target threads closed."));
}

TEST_F(TargetManagerTest, TargetsAreDeletedBeforeTheQueuedMessagesWhichNeverRun)
{
    Sequence sequence;
    TestTarget& target = AddTestTarget("t");
    target.onDestroyed = [&] { sequence.Note("target deleted"); };
    collector->PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(
        new CustomMsg(NeverNullTransfer<CustomMsgState>(new NotingState(sequence, "message")))));
    collector.reset();
    EXPECT_EQ(sequence.Events(), (std::vector<std::string>{"target deleted", "message deleted"}));
}

TEST_F(TargetManagerTest, AMessagePostedWhileTheManagerIsDestroyedIsDeletedUnrun)
{
    // A close that reports to the main thread: by then the application's half of the manager is
    // gone, so nothing may wake it.
    Sequence sequence;
    TestTarget& target = AddTestTarget("t");
    target.onClose = [&](TestTarget& self) {
        self.PostCustomMessage(NeverNullTransfer<TargetManagerMsg>(
            new CustomMsg(NeverNullTransfer<CustomMsgState>(new NotingState(sequence, "late")))));
    };
    collector.reset();
    EXPECT_EQ(sequence.Events(), (std::vector<std::string>{"late deleted"}));
}

// A worker posting while it holds its target's lock, the clock ticking (state lock, then the
// targets lock) and the main thread counting devices (targets lock, then each target's lock),
// all at once for two seconds: none of them may wait for another for good. The clock stops
// ticking at the end too: the workers' results outpace the one main thread that handles them,
// so a pump that ran while the clock still ticked would never find its queue empty.
TEST_F(TargetManagerTest, PostsUnderATargetsLockTicksAndDeviceCountsRunTogether)
{
    for (int i = 0; i < 4; ++i) {
        TestTarget& target = AddTestTarget("host" + std::to_string(i), 5);
        target.AddDevice(target.AddMachine("m" + std::to_string(i)), "sda");
        target.onFetch = [](TestTarget& self, int, DateTime) {
            Target::LockScope guard(self);
            self.OnCommunicationError(self.GenerateError(TargetErrorReconnect, String("poll failed")));
            self.OnDevicePollResultReceived(NeverNullTransfer<PollResults>(new PollResults(&self)));
        };
    }
    collector->StartPollingByHand();
    std::atomic<bool> stop{false};
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::thread ticker([&] {
        DateTime now(638448480000000000ULL, false);
        while (!stop.load() && std::chrono::steady_clock::now() < end) {
            collector->Tick(now);
            now.AddSeconds(5);
        }
    });
    long counted = 0;
    while (std::chrono::steady_clock::now() < end) {
        counted += collector->GetDeviceCount();
        collector->MessagePumpAwake();
    }
    stop = true;
    ticker.join();
    collector->PumpUntil([&] {
        return collector->Count("OnDevicePollResultReceived") > 0 && collector->Count("OnCommunicationError") > 0;
    });
    EXPECT_GT(counted, 0);
    EXPECT_GT(collector->Count("OnDevicePollResultReceived"), 0);
    EXPECT_GT(collector->Count("OnCommunicationError"), 0);
}

// A worker still inside the application's wake-up when the manager is destroyed: the workers
// stop before any part of the manager's own class goes, so the wake-up returns to a whole object.
TEST_F(TargetManagerTest, AWorkerInsideAWakeUpEndsBeforeTheManagersOwnPartsGo)
{
    Sequence sequence;
    Qorva::Test::Gate gate;
    auto manager = std::make_unique<StopsWorkersFirst<HeldWakeUpManager>>(sequence, gate);
    TestTarget* target = AddZeroTimeTarget(*manager, "host");
    DateTime now(638448480000000000ULL, false);
    target->BeginFetch(now);
    EXPECT_TRUE(gate.WaitForArrivals(1));

    Destroyer destroyer(std::move(manager));
    // The stop has begun once the target is told to close (the held worker keeps it alive).
    EXPECT_TRUE(Qorva::Test::Eventually([&] { return target->IsClosing() || !sequence.Events().empty(); }));
    EXPECT_EQ(sequence.Events(), std::vector<std::string>{}) << "a part went while a worker was inside the wake-up";
    gate.Open();
    destroyer.Join();
    EXPECT_EQ(sequence.Events(), (std::vector<std::string>{"wake-up returned", "part gone"}));
}

// The manager destroyed right after the last result of many zero-time fetches arrived, while the
// worker that posted it may still be inside the wake-up's Set, on two busy CPUs, many times over:
// every stop ends. A stop that came after the event went hung for good at random.
TEST_F(TargetManagerTest, AStopRightAfterManyZeroTimeFetchesNeverHangs)
{
    constexpr int Rounds = 100;
    TwoBusyCpus cpus;
    DateTime now(638448480000000000ULL, false);
    for (int round = 0; round < Rounds; ++round) {
        std::unique_ptr<TestCollector> manager = std::make_unique<StopsWorkersFirst<TestCollector>>();
        std::vector<TestTarget*> targets;
        for (int i = 0; i < TargetManager::MaxWorkers; ++i)
            targets.push_back(AddZeroTimeTarget(*manager, "host" + std::to_string(i)));
        for (TestTarget* target : targets)
            target->BeginFetch(now);
        ASSERT_TRUE(manager->PumpUntilCount("OnDevicePollResultReceived", TargetManager::MaxWorkers))
            << "round " << round;

        Destroyer destroyer(std::move(manager));
        if (!destroyer.EndsWithin(Qorva::Test::DefaultDeadline)) {
            // The stuck thread cannot be joined: the program ends here, saying why.
            std::fprintf(stderr, "round %d: the manager's stop has not ended after 30 seconds\n", round);
            std::abort();
        }
    }
}

// A manager built without StopsWorkersFirst cannot go unnoticed: its destruction ends the
// process, naming the rule, before it waits for workers that might report to parts already gone.
TEST_F(TargetManagerTest, AManagerDestroyedWithItsWorkersRunningEndsTheProcessSayingWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({ Qorva::Test::SilentManager manager; },
                 "TargetManager: destroyed with its workers running.*StopsWorkersFirst<its class>");
}
