#include "Core/Threading/Timer.h"

#include <cerrno>
#include <ctime>

#include "Core/Framework/Abort.h"
#include "Core/Framework/Checks.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/XTrace.h"

namespace Qorva {

namespace {

bool Reached(timespec const& deadline)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

} // namespace

Timer::Timer(TimerEventHandler* handler, int periodMs)
    : _handler(handler), _periodMs(periodMs), _stop(false), _workStarted(false)
{
    QORVA_CHECK_PTR(handler);
    pthread_mutex_init(&_mutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&_cond, &attributes);
    pthread_condattr_destroy(&attributes);
}

Timer::~Timer()
{
    // The work calls back into the derived handler and uses the members below: it must have
    // ended before any of them goes.
    Stop();
    Join();
    pthread_cond_destroy(&_cond);
    pthread_mutex_destroy(&_mutex);
}

void Timer::Stop()
{
    {
        StackLock guard(_stopLock);
        _stop.store(true, std::memory_order_release);
    }
    AbortIfFailed(pthread_mutex_lock(&_mutex), "Timer::Stop", "pthread_mutex_lock");
    AbortIfFailed(pthread_cond_signal(&_cond), "Timer::Stop", "pthread_cond_signal");
    AbortIfFailed(pthread_mutex_unlock(&_mutex), "Timer::Stop", "pthread_mutex_unlock");
}

bool Timer::StopRequested()
{
    StackLock guard(_stopLock);
    return _stop.load(std::memory_order_acquire);
}

void Timer::DoWork()
{
    _workStarted.store(true, std::memory_order_release);
    // The stop lock is not held during the call: the handler may stop the timer.
    while (!StopRequested()) {
        _handler->OnTimerEvent(this);
        if (StopRequested())
            break;

        AbortIfFailed(pthread_mutex_lock(&_mutex), "Timer", "pthread_mutex_lock");
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        int period = _periodMs < 0 ? 0 : _periodMs;
        deadline.tv_sec += period / 1000;
        deadline.tv_nsec += static_cast<long>(period % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        // A stop does not cut the wait short: the period in progress runs out first.
        for (;;) {
            int result = pthread_cond_timedwait(&_cond, &_mutex, &deadline);
            if (result == ETIMEDOUT)
                break;
            AbortIfFailed(result, "Timer", "pthread_cond_timedwait");
            if (Reached(deadline)) {
                XTrace::Info("Timer condition was signalled.");
                break;
            }
        }
        AbortIfFailed(pthread_mutex_unlock(&_mutex), "Timer", "pthread_mutex_unlock");
    }
    _done.Set();
}

} // namespace Qorva
