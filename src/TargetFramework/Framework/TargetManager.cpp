/*
 * Keeps a collector's targets from their adding to their deletion and gathers their inventory into
 * one file. Targets join two lists together: the active one, which the counts, the configuration
 * and the export go through, and the owned one, which keeps the object alive after it has left the
 * active list. Shutting a target down leads to a close job whose last step, on a worker, is
 * TargetClosed. WaitForCloses compares the number of those calls with the owned list and sleeps on
 * _closedEvent in between.
 */
#include "TargetFramework/Framework/TargetManager.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "Core/Framework/Abort.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/format_argument.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/Framework/StillClosingNotice.h"
#include "TargetFramework/Framework/TargetJobs.h"
#include "TargetFramework/Targets/ArvelTarget.h"
#include "VmSoap/Ostiv_OstivCollectorConfig_ostivconfig.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"

namespace Qorva {

// The pool comes last because its dispatcher starts during construction and reports to the members
// before it. _timer starts out null, which StopWorkers allows for.
TargetManager::TargetManager()
    : _timer(), _state(StateIdle), _timerPeriodSeconds(TimerPeriodSeconds), _threadPoolClosed(false),
      _closedTargetCount(0), _endTime(), _outstandingInventoryTargets(0), _destroying(false), _workersStopped(false), _threadPool(NeverNull<TargetManager>(this), MaxWorkers)
{
}

TargetManager::~TargetManager()
{
    QORVA_FRAME();
    bool stopped;
    {
        StackLock state(_stateLock);
        stopped = _workersStopped;
    }
    // An exception in flight is taken as a derived constructor that threw, where no
    // StopsWorkersFirst destructor will run; the workers are then stopped below. After a normal
    // end that call returns at once.
    if (!stopped && std::uncaught_exceptions() == 0)
        AbortWith("TargetManager: destroyed with its workers running, after the parts of its derived classes "
                  "they report to; a manager is built as StopsWorkersFirst<its class>, which stops them first.");
    _destroying.store(true, std::memory_order_release);
    StopWorkers();
}

// The order matters: first no new ticks and a close job for each active target, then the pool's
// shutdown, then the wait for both, and only then the deletion of the timer and the targets that
// workers may have been using.
void TargetManager::StopWorkers()
{
    QORVA_FRAME();
    {
        StackLock state(_stateLock);
        if (_workersStopped)
            return;
        _workersStopped = true;
        if (!_timer.IsNull())
            _timer->Stop();
        _state = StateStopped;
        // Takes _targetsLock while _stateLock is held, which is the required lock order.
        ClearAllTargets();
    }
    _threadPool.Shutdown();
    XTrace::Info("Waiting for target threads to complete...");
    WaitForCloses(true, nullptr);
    XTrace::Info("Background target threads closed.");
    // Waits for the timer's thread; a tick it may still run finds the state stopped.
    Timer* timer;
    {
        // Only the pointer is taken under the lock. Deleting the timer joins its thread, and a
        // tick on that thread may itself be waiting for _stateLock.
        StackLock state(_stateLock);
        timer = _timer.Release();
    }
    delete timer;
    _ownedTargets.Clear();
}

// The owned list takes over the object and the active list holds a plain pointer to it, so an
// active target must be an owned one too.
void TargetManager::AddTarget(NeverNullTransfer<Target> const& target)
{
    QORVA_FRAME();
    Target* added = target.ptr();
    StackLock guard(_targetsLock);
    _activeTargets.Add(added);
    _ownedTargets.Add(added);
}

void TargetManager::RemoveTarget(NeverNull<Target> const& target)
{
    QORVA_FRAME();
    StackLock guard(_targetsLock);
    for (int i = 0; i < _activeTargets.Count(); ++i) {
        if (_activeTargets[i] != target.ptr())
            continue;
        // The target is still needed by its close job, so it only leaves the active list; the
        // owned list frees it in StopWorkers.
        target->ShutdownTarget();
        _activeTargets.RemoveAt(i);
    }
}

void TargetManager::RemoveDevice(NeverNull<Device> const& device)
{
    QORVA_FRAME();
    StackLock guard(_targetsLock);
    for (Target* target : _activeTargets) {
        if (target != &device->GetTarget())
            continue;
        target->RemoveDevice(device);
        // RemoveTarget takes _targetsLock again on this thread, so the lock has to be re-entrant.
        // It also changes the list being iterated, which is why the loop is left right after it.
        if (target->DeviceCount() == 0)
            RemoveTarget(NeverNull<Target>(target));
        return;
    }
}

void TargetManager::ClearAllTargets()
{
    QORVA_FRAME();
    StackLock guard(_targetsLock);
    for (Target* target : _activeTargets)
        target->ShutdownTarget();
    _activeTargets.Clear();
}

bool TargetManager::CloseAllTargets(unsigned waitMs)
{
    QORVA_FRAME();
    {
        // Released before the wait, because TargetClosed needs this lock on the workers to count a
        // close.
        StackLock guard(_targetsLock);
        for (Target* target : _activeTargets)
            target->ShutdownTarget();
    }
    return WaitForCloses(false, &waitMs);
}

// Sleeps until the earlier of the limit and the notice time, then checks everything afresh.
// Several closes may set the auto-reset event just once, so a wake-up says nothing about how many
// ended; the counts decide. They are checked before the clock, so a close that is counted by the
// time the limit passes still gives true, and a limit of 0 is a plain check.
bool TargetManager::WaitForCloses(bool pool, unsigned const* limitMs)
{
    using Clock = std::chrono::steady_clock;
    auto const start = Clock::now();
    auto const notice = start + std::chrono::milliseconds(StillClosingNoticeMs);
    bool named = false;
    for (;;) {
        {
            StackLock guard(_targetsLock);
            // With 3 owned targets and 2 closed, 1 is left and the wait goes on. Targets taken off
            // the active list count as well, since they stay owned.
            if (_ownedTargets.Count() - _closedTargetCount <= 0 && (!pool || _threadPoolClosed))
                return true;
        }
        auto const now = Clock::now();
        if (!named && now >= notice) {
            named = true;
            NameTargetsStillClosing();
        }
        auto wake = Clock::time_point::max();
        if (limitMs != nullptr) {
            auto const end = start + std::chrono::milliseconds(*limitMs);
            if (now >= end)
                return false;
            wake = end;
        }
        if (!named && notice < wake)
            wake = notice;
        // Without a limit, and once the notice is out, there is no time left to wake for, only the
        // event.
        if (wake == Clock::time_point::max()) {
            _closedEvent.Wait();
            continue;
        }
        // The cast drops fractions, so 1 ms is added: with 0.4 ms left the wait is 1 ms, not a run
        // of zero-length waits until the time is reached.
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
        _closedEvent.WaitMs(static_cast<unsigned>(left));
    }
}

// Names are collected under the lock and reported after its release, so reporting does not hold up
// workers in TargetClosed. A target with an empty notice name is left out.
void TargetManager::NameTargetsStillClosing()
{
    std::vector<std::string> names;
    {
        StackLock guard(_targetsLock);
        for (Target* target : _ownedTargets) {
            if (target->_closeEnded)
                continue;
            std::string name = target->ClosingNoticeName();
            if (!name.empty())
                names.push_back(std::move(name));
        }
    }
    NameHostsStillClosing(names);
}

CanBeNull<Target> TargetManager::GetTarget(int index)
{
    QORVA_FRAME_CONTEXT("GetTarget");
    try {
        return CanBeNull<Target>(_activeTargets[index]);
    } catch (IndexOutOfRangeException const& outOfRange) {
        throw RuntimeException("Failed to get target at index {0,n}", format_arguments(index), outOfRange);
    }
}

int TargetManager::GetMachineCount()
{
    StackLock guard(_targetsLock);
    int count = 0;
    for (Target* target : _activeTargets)
        count += target->GetMachineCount();
    return count;
}

int TargetManager::GetDeviceCount()
{
    StackLock guard(_targetsLock);
    int count = 0;
    for (Target* target : _activeTargets)
        count += target->DeviceCount();
    return count;
}

void TargetManager::PopulateTargetConfigurations(NeverNull<Ostiv_OstivCollectorConfig_ostivconfig> const& config)
{
    QORVA_FRAME();
    StackLock guard(_targetsLock);
    for (Target* target : _activeTargets) {
        NeverNullTransferable<Ostiv_Target_ostivconfig> element(new Ostiv_Target_ostivconfig());
        target->FillConfiguration(NeverNull<Ostiv_Target_ostivconfig>(element));
        // The element is handed to the configuration's list only after it has been filled.
        config->Target.Add(element.Release());
    }
}

void TargetManager::PostTargetJob(NeverNullTransfer<TargetMessage> const& job)
{
    _threadPool.PostTargetJob(job);
}

void TargetManager::PostCustomTargetMessage(NeverNullTransfer<Target::CustomTargetMessage> const& message)
{
    _threadPool.PostTargetJob(NeverNullTransfer<TargetMessage>(message.ptr()));
}

// Must run once per target, because the wait goes by the count: with 2 owned targets, a second
// call for one of them would end the wait while the other is still closing. The state changes
// before the event is set, so a woken waiter sees it, and the event stays set if nobody is waiting
// yet.
void TargetManager::TargetClosed(NeverNull<Target> const& target)
{
    {
        StackLock guard(_targetsLock);
        target->_closeEnded = true;
        ++_closedTargetCount;
    }
    _closedEvent.Set();
}

void TargetManager::OnThreadPoolClosed()
{
    {
        StackLock guard(_targetsLock);
        _threadPoolClosed = true;
    }
    _closedEvent.Set();
}

void TargetManager::SaveInventory()
{
    QORVA_FRAME();
    XTrace::Info("UI requesting SaveInventory()");
    _inventoryFiles.Clear();
    _outstandingInventoryTargets = 0;
    // The manager keeps the document and the targets only borrow it, so it must not be replaced
    // while an export is under way.
    _inventoryJson.Assign(CanBeNullTransfer<Json>(Json::GetRootNode().Release()));
    int const count = GetTargetCount();
    // The whole count is made before any target begins, so an early report cannot bring it to 0
    // while others have yet to start.
    for (int i = 0; i < count; ++i)
        if (!GetTarget(i).IsNull())
            ++_outstandingInventoryTargets;
    for (int i = 0; i < count; ++i) {
        CanBeNull<Target> target = GetTarget(i);
        if (!target.IsNull())
            target->BeginSaveInventory(NeverNull<Json>(_inventoryJson.ptr()));
    }
}

void TargetManager::OnTargetInventoryComplete()
{
    QORVA_FRAME();
    if (_inventoryJson.IsNull())
        throw RuntimeException("OnTargetInventoryComplete() called when _inventoryJson was NULL");
    --_outstandingInventoryTargets;
    XTrace::Info("OnTargetInventoryComplete() outstanding targets:{0,n}", FormatArgs(_outstandingInventoryTargets));
    // With 3 targets the reports leave 2, 1 and 0, and only the third goes on to write the file.
    if (_outstandingInventoryTargets != 0)
        return;
    File file;
    if (file.CreateTempFile() != 0)
        throw RuntimeException("Failed to create the inventory file.");
    if (file.Write(_inventoryJson->ToString()) < 0)
        throw RuntimeException("Failed to write to the inventory file.");
    // Set before Close, which would otherwise be free to delete the file, and only after a
    // successful write.
    file._deleteOnClose = false;
    _inventoryFiles.Add(new String(file.GetName()));
    file.Close();
    OnAllTargetsInventoryComplete();
}

void TargetManager::OnCollectionPeriodComplete() {}

void TargetManager::OnFetchJobEnded(Target&) {}

void TargetManager::OnRequestArvelServicePassword(NeverNull<ArvelTarget> const& target)
{
    (void)target;
}

void TargetManager::OnArvelArchivesAvailable(NeverNull<ArvelTarget> const& target)
{
    QORVA_FRAME();
    XTrace::Info("OnArvelArchivesAvailable() default handler");
    DateTime start;
    TimeSpan span;
    target->GetArchiveRange(start, span);
    // Only the newest 24 hours; the span asked for is 24 hours whatever the archives cover.
    TimeSpan limit(0, 24);
    // Moves the start forward by the excess: for archives covering 72 hours it moves by 48, which
    // leaves the last 24.
    if (span > limit)
        start = start + TimeSpan(span.GetTicks() - limit.GetTicks());
    PostCustomTargetMessage(NeverNullTransfer<Target::CustomTargetMessage>(new ArvelArchiveRangeMsg(target, start, limit)));
}

// Runs after the file has been written and listed, so a manager that exports inventory must
// override it; this default turns a finished export into an exception.
void TargetManager::OnAllTargetsInventoryComplete()
{
    throw NotImplementedException("This collector (TargetManager) does not implement OnAllTargetsInventoryComplete.");
}

// Throws so that a generic event is not lost unnoticed in a manager that does not override this.
void TargetManager::OnTargetV2GenericCallback(NeverNull<Target> const& target, IString const& eventName,
                                              IString const& payload)
{
    (void)target;
    (void)eventName;
    (void)payload;
    throw NotImplementedException("This collector (TargetManager) does not implement OnTargetV2GenericCallback.");
}

} // namespace Qorva
