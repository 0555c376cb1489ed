// TargetThread: one worker of the target thread pool; runs the jobs handed to it one after the
// other and announces itself to the pool each time its queue runs empty.
#pragma once

#include <atomic>

#include "Core/Framework/Reference/Reference.h"
#include "Core/Queues/MessageQueue.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Lock.h"
#include "Core/Threading/Thread.h"

namespace Qorva {

class TargetManager;
class TargetMessage;
class TargetThreadPool;

class TargetThread : public Thread
{
public:
    // Not started; the dispatcher starts it.
    TargetThread(NeverNull<TargetManager> const& manager, NeverNull<TargetThreadPool> const& pool);
    // Joins the thread, which must have been told to shut down.
    ~TargetThread() override;

    // Appends the job to this worker's queue and wakes it.
    void PostTargetMessage(NeverNullTransfer<TargetMessage> const& job);
    // The worker finishes what it was handed, reports to the pool and ends.
    void OnShutdownThread();

protected:
    void DoWork() override;

private:
    friend class TargetThreadPool;

    // The idle stack's link; the dispatcher's alone, like _stacked.
    TargetThread* _nextIdle;
    TargetManager* _manager;
    TargetThreadPool* _pool;
    // Written by the dispatcher, read by the worker.
    std::atomic<bool> _shutdown;
    Lock _threadLock;
    MessageQueue _queue;
    AutoResetEvent _wakeEvent;
    // On the idle stack now.
    bool _stacked;
    // Jobs posted to this worker, and those it has finished (its own thread only; each
    // announcement carries the count). Equal when the worker is idle.
    std::atomic<int> _jobsPosted;
    int _jobsDone;
};

} // namespace Qorva
