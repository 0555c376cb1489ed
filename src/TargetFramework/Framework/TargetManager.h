// TargetManager: the collection core. It owns every target, runs the main-thread message queue,
// the 5-second poll clock and the target thread pool, and reaches the application through its
// virtual callbacks.
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Containers/List.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Json/Json.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Queues/MessageQueue.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Lock.h"
#include "Core/Threading/Timer.h"
#include "Core/Time/DateTime.h"
#include "Core/Time/TimeSpan.h"
#include "TargetFramework/Framework/Target.h"
#include "TargetFramework/Framework/TargetThreadPool.h"

namespace Qorva {

// The time the previous poll tick began; 0 ticks until the first. Process-wide, read and written
// by the ticking thread only.
extern DateTime g_last;

class ArvelTarget;
class AuthenticationComplete;
class CommunicationError;
class CustomMsgState;
class Device;
class IString;
class Json;
class NewDevice;
class Ostiv_OstivCollectorConfig_ostivconfig;
class PollResults;
class ProgressUpdate;
class TargetManagerMsg;
class TargetNotice;
class TargetMessage;

// One per process, created and destroyed on the main thread, the base of the application
// object; built only as StopsWorkersFirst<its class> (below). Lock order (the whole
// framework's, see Target::_targetLock): _stateLock, then _targetsLock, then a target's locks,
// then the queues' own. Posting a callback takes none of the manager's locks, so a worker may
// post while it holds a target's lock.
class TargetManager : private TimerEventHandler
{
public:
    // Posted by the performance-log writer's thread.
    class PLogWriterErrorMsg;
    class CompressionCompleteMsg;
    class CancelCompleteMsg;
    // Posted by targets; not target callbacks.
    class TargetInventoryCompleteMsg;
    class TargetV2GenericCallbackMsg;

    enum State : int32_t
    {
        StateIdle = 0,
        StateInTick = 1,
        StatePolling = 2,
        StateStopping = 3,
        StateStopped = 4,
    };

    static constexpr int MaxWorkers = 24;
    static constexpr int TimerPeriodSeconds = 5;

    // Starts the pool's dispatcher, which makes the first worker at once.
    TargetManager();
    // Deletes the pool and last the messages still queued, unrun. The workers have stopped by
    // then (StopsWorkersFirst); a manager destroyed with its workers running ends the process,
    // said on standard error, but for a derived constructor that threw, whose manager no worker
    // has reached: its workers are stopped here.
    ~TargetManager() override;

    TargetManager(TargetManager const&) = delete;
    TargetManager& operator=(TargetManager const&) = delete;

    // The target lists. The active list changes on the main thread only.
    void AddTarget(NeverNullTransfer<Target> const& target);
    // Shuts the target down and takes it off the active list; it stays owned. Not active: ignored.
    void RemoveTarget(NeverNull<Target> const& target);
    // Removes the device from its active target, and the target when it has no device left.
    void RemoveDevice(NeverNull<Device> const& device);
    void ClearAllTargets();
    // Every active target gets its close job (as at the manager's end), without leaving the
    // active list, and the caller waits until every owned target has closed or `waitMs` has
    // passed; false when some close was still running. Any thread: the process ends right after.
    // A wait that lasts names the targets still closing (StillClosingNotice).
    bool CloseAllTargets(unsigned waitMs);
    // Main thread only (no lock). RuntimeException "Failed to get target at index {0,n}" with the
    // list's IndexOutOfRangeException inside for an index outside the active list.
    CanBeNull<Target> GetTarget(int index);
    int GetTargetCount() const { return _activeTargets.Count(); }
    int GetMachineCount();
    int GetDeviceCount();
    void PopulateTargetConfigurations(NeverNull<Ostiv_OstivCollectorConfig_ostivconfig> const& config);

    // Jobs for the pool, from any thread.
    void PostTargetJob(NeverNullTransfer<TargetMessage> const& job);
    void PostCustomTargetMessage(NeverNullTransfer<Target::CustomTargetMessage> const& message);
    // The last step of a target's close job (pool worker).
    void TargetClosed(NeverNull<Target> const& target);
    // The last step of the pool's dispatcher.
    void OnThreadPoolClosed();

    // The main-thread queue. Any thread may post; a target callback posted or pumped while the
    // manager stops (states 3 and 4) is deleted unrun and silently.
    void PostTargetCallback(NeverNullTransfer<TargetManagerMsg> const& message);
    // Main thread: runs every queued message, oldest first, until the queue is empty. An
    // Exception a message throws is logged and thrown on; the messages after it stay queued.
    void MessagePumpAwake();

    // The poll clock. StartPolling enters state 2 and starts a 5-second timer whose first tick
    // comes at once; each tick fetches every active target whose tick counter was 0.
    void StartPolling();
    // As StartPolling, with an end: after UTC now + duration + one minute the clock stops
    // polling and calls OnCollectionPeriodComplete.
    void StartPollingWithDuration(TimeSpan duration);
    // Replaces any earlier timer (stopping and joining it) by a new one, not started.
    void AllocateTimer();
    // States 3 then 4: a running tick is waited for (and nothing else), the timer is stopped,
    // then every active target gets CollectionComplete and ShutdownTarget, in list order. The
    // targets stay active and owned; their callbacks are dropped from now on.
    void StopPolling();
    // No tick begins a fetch from now on until polling starts again; the fetches under way go on
    // and their results are delivered (a running tick is waited for).
    void HoldNewPolls();

    // The inventory JSON export: every active target adds its part on a pool worker; when the
    // last has reported, the document is written to a kept temporary file and
    // OnAllTargetsInventoryComplete runs. Wait for that before starting the next export.
    void SaveInventory();
    // Run by TargetInventoryCompleteMsg on the main thread, once per reporting target.
    // RuntimeException before any export began.
    void OnTargetInventoryComplete();
    // The file of the last finished export (none before).
    List<String> const& GetInventoryFiles() const { return _inventoryFiles; }
    int GetOutstandingInventoryTargets() const { return _outstandingInventoryTargets; }

    int GetTimerPeriodSeconds() const { return _timerPeriodSeconds; }

    virtual void OnCollectionPeriodComplete();
    virtual void OnNewDevice(NeverNull<NewDevice> const& message) = 0;
    virtual void OnDevicePollResultReceived(NeverNull<PollResults> const& message) = 0;
    virtual void OnCommunicationError(NeverNull<CommunicationError> const& message) = 0;
    // A target's news that is no failure: the target goes on as it was.
    virtual void OnTargetNotice(NeverNull<TargetNotice> const& message) = 0;
    virtual void OnAutheticationComplete(NeverNull<AuthenticationComplete> const& message) = 0;
    virtual void OnProgressUpdate(NeverNull<ProgressUpdate> const& message) = 0;
    virtual void OnPLogWriterError() = 0;
    virtual void OnCompressionComplete() = 0;
    virtual void OnCancelComplete() = 0;
    virtual void OnRequestSudo(NeverNull<Target> const& target) = 0;
    // Runs the state's ProcessCustomMsg inside its own message boundary.
    virtual void OnCustomMessage(NeverNull<CustomMsgState> const& state);
    virtual void OnRequestArvelServicePassword(NeverNull<ArvelTarget> const& target);
    // Asks the target for the newest 24 hours of its archives.
    virtual void OnArvelArchivesAvailable(NeverNull<ArvelTarget> const& target);
    virtual void OnAllTargetsInventoryComplete();
    virtual void OnTargetV2GenericCallback(NeverNull<Target> const& target, IString const& eventName,
                                           IString const& payload);
    // After a message was queued; the application sets the event its main loop waits on.
    virtual void OnWakeUpMessagePump() = 0;
    // A fetch job of the target has ended (pool worker), after it posted what it had; a fetch
    // that ends without results posts nothing else. Nothing by default.
    virtual void OnFetchJobEnded(Target& target);

protected:
    // Polling without the timer thread, for a caller that runs the ticks itself with the tick
    // times it chooses (the clock's tests step it tick by tick).
    void StartPollingWithoutTimer();
    void StartPollingWithDurationWithoutTimer(TimeSpan duration);
    // One tick of the clock at the given UTC time.
    void PollTick(DateTime const& now);

private:
    template <class Manager>
    friend class StopsWorkersFirst;

    // Shuts every active target down and returns only when every owned target has run its close
    // job, the pool has stopped all its workers and the timer's thread has ended; then deletes
    // the targets. There is no time-out; a wait that lasts names the targets still closing
    // (StillClosingNotice). Later calls do nothing. Called by StopsWorkersFirst alone, so that a
    // class between it and this one cannot stop the workers after its more-derived classes' parts
    // have gone.
    void StopWorkers();

    // The poll tick (timer thread).
    void OnTimerEvent(Timer* timer) override;
    void EnterPolling();
    void SetEndTime(TimeSpan duration);
    // Advances every active target's counter and begins the fetches due; under both locks.
    void TickTargets(DateTime const& now);

    // True while target callbacks are dropped.
    bool IsStopping();
    // Waits until every owned target has run its close job (and, with `pool`, the pool has
    // stopped) or, with a limit, `limitMs` has passed; false when the limit came first.
    bool WaitForCloses(bool pool, unsigned const* limitMs);
    // The console line and the trace line naming the owned targets whose close has not ended.
    void NameTargetsStillClosing();

    MessageQueue _messageQueue;
    SimpleList<Target*> _activeTargets;
    CanBeNullOwner<Timer> _timer;
    // Written under _stateLock; read without it where a post must not wait for a tick.
    std::atomic<int32_t> _state;
    Lock _stateLock;
    // HoldNewPolls was called; under _stateLock.
    bool _newPollsHeld = false;
    Lock _targetsLock;
    int32_t _timerPeriodSeconds;
    List<Target> _ownedTargets;
    AutoResetEvent _closedEvent;
    bool _threadPoolClosed;
    int32_t _closedTargetCount;
    DateTime _endTime;
    // The inventory export (main thread).
    List<String> _inventoryFiles;
    int32_t _outstandingInventoryTargets;
    CanBeNullOwner<Json> _inventoryJson;
    // Set when destruction begins: the application's half of the object is gone by then, so a
    // message posted from a worker is queued (and deleted unrun) without waking anybody.
    std::atomic<bool> _destroying;
    bool _workersStopped;
    // Declared last so that it goes first, joining its threads while the members its dispatcher
    // reports to still exist; the queue, declared first, goes last.
    TargetThreadPool _threadPool;
};

// How a manager is built: the class of the application, a test or a bench, as the most-derived
// class, whose destructor stops the workers before the destructor of any class it derives from
// runs. The workers report to the manager's virtual callbacks (OnWakeUpMessagePump from any
// thread, OnFetchJobEnded), which use the derived classes' members: an event destroyed while a
// worker is inside its Set leaves every other worker waiting on its mutex for good. Pointers and
// references may name the class itself:
//     std::unique_ptr<TestCollector> collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
template <class Manager>
class StopsWorkersFirst final : public Manager
{
public:
    using Manager::Manager;
    ~StopsWorkersFirst() override { this->TargetManager::StopWorkers(); }
};

} // namespace Qorva
