// TargetThreadPool: the dispatcher thread that hands the targets' jobs to up to 24 workers, an
// idle one when there is one (the most recently idle first), else a new one.
#pragma once

#include "Core/Async/Message.h"
#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Queues/MessageQueue.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Lock.h"
#include "Core/Threading/Thread.h"
#include "TargetFramework/Framework/TargetThread.h"

namespace Qorva {

class TargetManager;
class TargetMessage;

// Lives inside the manager for the manager's whole life. The idle stack, the worker list and the
// workers' links are the dispatcher thread's alone; workers reach it through ready messages.
// Jobs of one target are not serialised: two of them can run at once on two workers.
class TargetThreadPool : public Thread
{
public:
    // Run on the dispatcher thread.
    class TargetThreadPoolMsg;
    // A worker whose queue ran empty.
    class TargetThreadReadyMsg;

    // Starts the dispatcher at once; it makes the first worker before any job exists.
    TargetThreadPool(NeverNull<TargetManager> const& manager, int maxWorkers);
    // Joins the dispatcher (which must have been shut down) and every worker; jobs still queued
    // are deleted unrun.
    ~TargetThreadPool() override;

    // From any thread; the pool owns the job from here. Nothing is refused: with every worker
    // busy and the limit reached, jobs wait.
    void PostTargetJob(NeverNullTransfer<TargetMessage> const& job);
    // Returns at once. From now on only close jobs run; the others are dropped silently. Once the
    // job queue is empty every worker finishes what it holds and ends, "Closing thread pool." is
    // logged and the manager's OnThreadPoolClosed called.
    void Shutdown();

    // Called by a worker on its own thread.
    void OnTargetThreadReady(NeverNull<TargetThread> const& worker);
    void OnTargetThreadShutdown(NeverNull<TargetThread> const& worker);

protected:
    void DoWork() override;

private:
    // Dispatcher thread only, like the helpers below.
    void StackIdleWorker(TargetThread* worker, int jobsDone);
    TargetThread* PopIdleWorker();
    TargetThread* StartWorker();
    void HandOut(TargetMessage* job);
    void StopWorkers();

    TargetManager* _manager;
    bool _shutdown;
    Lock _poolLock;
    MessageQueue _controlQueue;
    AutoResetEvent _wakeEvent;
    List<TargetThread> _workers;
    TargetThread* _idleWorkers;
    int _maxWorkers;
    MessageQueue _jobQueue;
    AutoResetEvent _exitEvent;
    Lock _exitLock;
    int _exitedWorkers;
};

class TargetThreadPool::TargetThreadPoolMsg : public Message
{
public:
    explicit TargetThreadPoolMsg(TargetThreadPool* pool) : _pool(pool) {}
    virtual void Process() = 0;

protected:
    TargetThreadPool* _pool;
};

class TargetThreadPool::TargetThreadReadyMsg : public TargetThreadPoolMsg
{
public:
    TargetThreadReadyMsg(TargetThreadPool* pool, TargetThread* thread, int jobsDone)
        : TargetThreadPoolMsg(pool), _thread(thread), _jobsDone(jobsDone)
    {
    }
    // Puts the worker on the idle stack.
    void Process() override;

private:
    TargetThread* _thread;
    // The jobs the worker had finished when it announced itself.
    int _jobsDone;
};

} // namespace Qorva
