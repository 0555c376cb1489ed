// Timer: a thread that calls one handler at once and then once per period until stopped; TimerEventHandler.
#pragma once

#include <atomic>
#include <pthread.h>

#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Lock.h"
#include "Core/Threading/Thread.h"

namespace Qorva {

class Timer;

class TimerEventHandler
{
public:
    virtual ~TimerEventHandler() = default;
    // Runs on the timer's thread. It may stop the timer; an exception escaping it ends the
    // process through the thread's top-level handler.
    virtual void OnTimerEvent(Timer* timer) = 0;
};

// The period is measured from the end of one handler call to the start of the next, so a slow
// handler delays the following calls. Waits run on CLOCK_MONOTONIC: setting the wall clock
// neither stretches nor shortens a period.
class Timer : public Thread
{
public:
    // The handler is not owned. Nothing runs until Start().
    Timer(TimerEventHandler* handler, int periodMs);
    // Stops the timer and waits for its thread, so the handler is never called on a destroyed
    // timer; this takes up to one period. Not to be called from the handler itself.
    ~Timer() override;

    // Returns at once; the work ends at the end of the current wait, or right after the current
    // handler call. A timer stopped before its thread begins never calls the handler.
    void Stop();
    bool IsStopRequested() const { return _stop.load(std::memory_order_acquire); }
    // Set when the work has ended.
    AutoResetEvent const& DoneEvent() const { return _done; }

protected:
    void DoWork() override;

private:
    bool StopRequested();

    TimerEventHandler* _handler;
    Lock _stopLock;
    int _periodMs;
    std::atomic<bool> _stop;
    std::atomic<bool> _workStarted;
    AutoResetEvent _done;
    pthread_mutex_t _mutex;
    pthread_cond_t _cond;
};

} // namespace Qorva
