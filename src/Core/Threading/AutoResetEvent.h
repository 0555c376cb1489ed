// AutoResetEvent: a one-bit signal; Set wakes one waiter and a wait consumes the signal. A lock,
// unlock, signal or wait of its mutex and condition that fails (an event destroyed while in use)
// is said on standard error and aborts the process, rather than leave its waiters for good.
#pragma once

#include <atomic>
#include <pthread.h>

namespace Qorva {

class AutoResetEvent
{
public:
    AutoResetEvent();
    virtual ~AutoResetEvent();

    AutoResetEvent(AutoResetEvent const&) = delete;
    AutoResetEvent& operator=(AutoResetEvent const&) = delete;

    void Set() const;
    // Waits until signalled; consumes the signal.
    void Wait() const;
    // True when the event was (or became) set before the deadline; the signal is consumed
    // either way. Deadlines run on CLOCK_MONOTONIC, so a clock change does not stretch them.
    bool WaitMs(unsigned ms) const;
    // WaitMs(seconds * 1000); a value below 1 counts as one second.
    bool Wait(int seconds) const;

    bool IsSet() const { return _signalled.load(std::memory_order_acquire); }
    explicit operator bool() const { return IsSet(); }

private:
    mutable std::atomic<bool> _signalled;
    mutable pthread_mutex_t _mutex;
    mutable pthread_cond_t _cond;
};

} // namespace Qorva
