// Thread: base of every worker thread; runs DoWork under a handler that ends the process on an
// escaping exception, unless the process's failure handler takes the ending over. Each thread has
// an alternate signal stack of its own (SignalStack) for its whole life.
#pragma once

#include <atomic>
#include <pthread.h>

#include "Core/Framework/StackEntry.h"

namespace Qorva {

class Thread
{
public:
    // Copies the caller's call-context chain as the creation context.
    Thread();
    // Joins the thread if it was started (so the owner must have made DoWork finish).
    virtual ~Thread();

    Thread(Thread const&) = delete;
    Thread& operator=(Thread const&) = delete;

    // Copies the caller's chain as the start context and creates the thread. A thread is
    // started once: a second call throws FailedValidationException; a failed creation throws
    // RuntimeException and leaves the object unstarted (nothing to join).
    void Start();
    // Waits for the thread's end; only the first call after a successful Start joins, every
    // other call (and a call from the thread itself) returns at once.
    void Join();

    bool IsStarted() const { return _started.load(std::memory_order_acquire); }
    // True on this object's own thread.
    bool IsCurrentThread() const;
    stack_entry const& StartContext() const { return _startContext; }
    stack_entry const& CreationContext() const { return _creationContext; }

    static void SleepForSeconds(int seconds);

    // Runs on a worker whose work ended in an exception nothing else caught, once its Error
    // line is in the trace. True: the process has taken over its own ending (it writes what it
    // collected, then ends), and the failed thread just ends. False, or no handler: the process
    // ends at once with status 1.
    using FailureHandler = bool (*)();
    static void SetFailureHandler(FailureHandler handler);

protected:
    virtual void DoWork() = 0;

private:
    static void* ThreadFunction(void* self);
    void GuardedWork();

    pthread_t _handle;
    std::atomic<bool> _started;
    std::atomic<bool> _joined;
    stack_entry _startContext;
    stack_entry _creationContext;
};

} // namespace Qorva
