// Lock (recursive mutex) and StackLock (its scoped holder).
#pragma once

#include <pthread.h>

namespace Qorva {

// The same thread may acquire it again; each Acquire needs its Release.
class Lock
{
public:
    Lock();
    virtual ~Lock();

    Lock(Lock const&) = delete;
    Lock& operator=(Lock const&) = delete;

    // A failed acquire or release is said on standard error and aborts the process: every caller
    // relies on holding the lock afterwards, and a release that did not happen leaves every
    // other thread waiting for it.
    void Acquire() const;
    void Release() const;

private:
    mutable pthread_mutex_t _mutex;
};

class StackLock
{
public:
    explicit StackLock(Lock& lock) : _lock(&lock) { _lock->Acquire(); }
    explicit StackLock(Lock const& lock) : _lock(&lock) { _lock->Acquire(); }
    virtual ~StackLock() { _lock->Release(); }

    StackLock(StackLock const&) = delete;
    StackLock& operator=(StackLock const&) = delete;

private:
    Lock const* _lock;
};

} // namespace Qorva
