// The target manager's poll clock: a 5-second timer ticks every active target and begins the
// fetch of each whose counter comes round.
#include <cstdint>

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Framework/TargetManager.h"

namespace Qorva {

// Time of the previous tick. It holds 0 ticks until the first one, which therefore skips the gap
// check.
DateTime g_last;

namespace {

// Ticks closer than this mean the clock misbehaves (or was set back).
constexpr double ShortestTickGapSeconds = 0.2;

// Off as well when there is no live static state.
bool PollTraceOn()
{
    Shared<StaticState> state = StaticState::Live();
    return state && state->_pollTrace;
}

} // namespace

// Also lifts a hold set by HoldNewPolls, so polling resumes on the next tick.
void TargetManager::EnterPolling()
{
    StackLock guard(_stateLock);
    _state = StatePolling;
    _newPollsHeld = false;
}

// Leaves the state and the timer alone: ticks still check the end time, but the targets' counters
// stand still.
void TargetManager::HoldNewPolls()
{
    StackLock guard(_stateLock);
    _newPollsHeld = true;
}

// The state is set before the timer starts; a tick that came earlier would find another state and
// be dropped.
void TargetManager::StartPolling()
{
    QORVA_FRAME();
    EnterPolling();
    AllocateTimer();
    _timer->Start();
}

// Adds a minute of grace: a duration of 10 minutes ends at the first tick later than 11 minutes
// from now.
void TargetManager::SetEndTime(TimeSpan duration)
{
    DateTime end = DateTime::UtcNow() + duration;
    end.AddMinutes(1);
    StackLock guard(_stateLock);
    _endTime = end;
}

void TargetManager::StartPollingWithDuration(TimeSpan duration)
{
    QORVA_FRAME();
    SetEndTime(duration);
    StartPolling();
}

// Creates no timer; ticks then come from whoever calls PollTick with a time of its own.
void TargetManager::StartPollingWithoutTimer()
{
    EnterPolling();
}

void TargetManager::StartPollingWithDurationWithoutTimer(TimeSpan duration)
{
    SetEndTime(duration);
    EnterPolling();
}

void TargetManager::AllocateTimer()
{
    QORVA_FRAME();
    Timer* previous;
    {
        StackLock guard(_stateLock);
        previous = _timer.Release();
        _timer.Assign(CanBeNullTransfer<Timer>(new Timer(this, _timerPeriodSeconds * 1000)));
    }
    // Outside the lock: deleting a timer waits for its thread, whose tick may need the lock.
    delete previous;
}

void TargetManager::StopPolling()
{
    QORVA_FRAME();
    {
        // Taking the lock waits for a running tick; no tick begins a fetch after it.
        StackLock guard(_stateLock);
        int32_t previous = _state;
        _state = StateStopping;
        if (previous != StateIdle && !_timer.IsNull())
            _timer->Stop();
    }
    {
        StackLock guard(_stateLock);
        _state = StateStopped;
    }
    // CollectionComplete comes first, while the target is not yet closing. ShutdownTarget only
    // posts the close job, so this loop does not wait for the closes.
    StackLock targets(_targetsLock);
    for (Target* target : _activeTargets) {
        target->CollectionComplete();
        target->ShutdownTarget();
    }
}

void TargetManager::OnTimerEvent(Timer* timer)
{
    (void)timer;
    PollTick(DateTime::UtcNow());
}

void TargetManager::PollTick(DateTime const& now)
{
    QORVA_FRAME();
    if (g_last.GetTicks() != 0) {
        double seconds = static_cast<double>(static_cast<int64_t>(now.GetTicks() - g_last.GetTicks())) /
                         static_cast<double>(TimeSpan::TicksPerSecond);
        // The signed difference turns negative when the clock was set back, so that is logged too.
        // The tick goes on either way.
        if (seconds < ShortestTickGapSeconds)
            XTrace::Error("total seconds = {0,f}", FormatArgs(seconds));
    }
    g_last = now;

    DateTime end;
    {
        // Copied so that the lock is not held across StopPolling, which takes it itself, and
        // OnCollectionPeriodComplete.
        StackLock guard(_stateLock);
        end = _endTime;
    }
    if (end.GetTicks() != 0 && end < now) {
        XTrace::Info("TargetManager timer to end the collection period notified.");
        StopPolling();
        XTrace::Info("OnCollectionPeriodComplete()");
        OnCollectionPeriodComplete();
        return;
    }

    StackLock state(_stateLock);
    if (_state != StatePolling || _newPollsHeld)
        return;
    _state = StateInTick;
    TickTargets(now);
    _state = StatePolling;
}

// Called with _stateLock held; _targetsLock is taken inside it, in the framework's lock order.
void TargetManager::TickTargets(DateTime const& now)
{
    StackLock targets(_targetsLock);
    bool trace = PollTraceOn();
    for (Target* target : _activeTargets) {
        if (target->_ticksPerPoll == 0)
            continue;
        // Tested before the counter moves, so a new target polls on its first tick. With 4 ticks
        // per poll it fires on ticks 1, 5 and 9.
        bool fires = target->_tick == 0;
        if (trace) {
            String at;
            now.DisplaySeconds(at);
            XTrace::Info("Timer for {0,s} at {1,s} poll={2,n} tick={3,n}",
                         FormatArgs(target->GetDisplayName(), at, fires ? 1 : 0, target->_tick));
        }
        if (++target->_tick == target->_ticksPerPoll)
            target->_tick = 0;
        if (fires) {
            DateTime pollTime = now;
            target->BeginFetch(pollTime);
        }
    }
}

} // namespace Qorva
