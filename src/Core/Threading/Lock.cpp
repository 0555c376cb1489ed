/*
 * Wraps a recursive pthread mutex: the thread that holds it may call Acquire again without
 * deadlock, and the mutex becomes free only after as many Release calls. A failed lock or unlock
 * goes to AbortIfFailed.
 */
#include "Core/Threading/Lock.h"

#include "Core/Framework/Abort.h"

namespace Qorva {

Lock::Lock()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

Lock::~Lock()
{
    pthread_mutex_destroy(&_mutex);
}

void Lock::Acquire() const
{
    AbortIfFailed(pthread_mutex_lock(&_mutex), "Lock::Acquire", "pthread_mutex_lock");
}

void Lock::Release() const
{
    AbortIfFailed(pthread_mutex_unlock(&_mutex), "Lock::Release", "pthread_mutex_unlock");
}

} // namespace Qorva
