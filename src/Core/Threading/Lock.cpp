#include "Core/Threading/Lock.h"

#include <cstdlib>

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
    if (pthread_mutex_lock(&_mutex) != 0)
        std::abort();
}

void Lock::Release() const
{
    pthread_mutex_unlock(&_mutex);
}

} // namespace Qorva
