/*
 * Implements a one-bit event as a flag guarded by a mutex, with a condition variable for sleeping.
 * Set raises the flag and wakes a waiter; both kinds of wait sleep until the flag is up, then
 * lower it under the same mutex, so one signal releases one wait. Sets that come before a wait
 * merge into one.
 */
#include "Core/Threading/AutoResetEvent.h"

#include <cerrno>
#include <ctime>

#include "Core/Framework/Abort.h"

namespace Qorva {

AutoResetEvent::AutoResetEvent() : _signalled(false)
{
    pthread_mutex_init(&_mutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // WaitMs computes its deadline on the monotonic clock, and a condition variable measures
    // against the realtime clock unless told otherwise, so the two must match here.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&_cond, &attributes);
    pthread_condattr_destroy(&attributes);
}

AutoResetEvent::~AutoResetEvent()
{
    pthread_cond_destroy(&_cond);
    pthread_mutex_destroy(&_mutex);
}

void AutoResetEvent::Set() const
{
    AbortIfFailed(pthread_mutex_lock(&_mutex), "AutoResetEvent::Set", "pthread_mutex_lock");
    _signalled.store(true, std::memory_order_release);
    AbortIfFailed(pthread_cond_signal(&_cond), "AutoResetEvent::Set", "pthread_cond_signal");
    AbortIfFailed(pthread_mutex_unlock(&_mutex), "AutoResetEvent::Set", "pthread_mutex_unlock");
}

void AutoResetEvent::Wait() const
{
    AbortIfFailed(pthread_mutex_lock(&_mutex), "AutoResetEvent::Wait", "pthread_mutex_lock");
    // Loops because a wait can return without a signal, or after another waiter has already taken
    // it.
    while (!_signalled.load(std::memory_order_acquire))
        AbortIfFailed(pthread_cond_wait(&_cond, &_mutex), "AutoResetEvent::Wait", "pthread_cond_wait");
    _signalled.store(false, std::memory_order_release);
    AbortIfFailed(pthread_mutex_unlock(&_mutex), "AutoResetEvent::Wait", "pthread_mutex_unlock");
}

bool AutoResetEvent::WaitMs(unsigned ms) const
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // Keeps tv_nsec below one second, as the timed wait requires: 1500 ms added to 700000000 ns
    // gives 1200000000, which becomes one more second and 200000000.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }

    AbortIfFailed(pthread_mutex_lock(&_mutex), "AutoResetEvent::WaitMs", "pthread_mutex_lock");
    while (!_signalled.load(std::memory_order_acquire)) {
        int const result = pthread_cond_timedwait(&_cond, &_mutex, &deadline);
        if (result == ETIMEDOUT)
            break;
        AbortIfFailed(result, "AutoResetEvent::WaitMs", "pthread_cond_timedwait");
    }
    // Decided by the flag, not by how the wait ended: a Set that lands together with the
    // time-out is still delivered.
    bool signalled = _signalled.load(std::memory_order_acquire);
    // After a time-out the flag is already down, and the mutex keeps Set out between the read and
    // this store.
    _signalled.store(false, std::memory_order_release);
    AbortIfFailed(pthread_mutex_unlock(&_mutex), "AutoResetEvent::WaitMs", "pthread_mutex_unlock");
    return signalled;
}

bool AutoResetEvent::Wait(int seconds) const
{
    if (seconds < 1)
        seconds = 1;
    return WaitMs(static_cast<unsigned>(seconds) * 1000u);
}

} // namespace Qorva
