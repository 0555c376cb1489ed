#include "TargetFramework/Framework/TargetThreadPool.h"

#include <memory>

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "TargetFramework/Framework/Target.h"
#include "TargetFramework/Framework/TargetManager.h"
#include "TargetFramework/Messaging/TargetMessage.h"

namespace Qorva {

TargetThreadPool::TargetThreadPool(NeverNull<TargetManager> const& manager, int maxWorkers)
    : _manager(manager.ptr()), _shutdown(false), _idleWorkers(nullptr), _maxWorkers(maxWorkers), _exitedWorkers(0)
{
    Start();
}

TargetThreadPool::~TargetThreadPool()
{
    // The dispatcher walks the workers until it ends, so it is joined before they are deleted.
    Shutdown();
    Join();
    _workers.Clear();
}

void TargetThreadPool::PostTargetJob(NeverNullTransfer<TargetMessage> const& job)
{
    _jobQueue.AddMessage(NeverNullTransfer<Message>(job.ptr()));
    _wakeEvent.Set();
}

void TargetThreadPool::Shutdown()
{
    {
        StackLock guard(_poolLock);
        _shutdown = true;
    }
    _wakeEvent.Set();
}

void TargetThreadPool::OnTargetThreadReady(NeverNull<TargetThread> const& worker)
{
    _controlQueue.AddMessage(NeverNullTransfer<Message>(new TargetThreadReadyMsg(this, worker.ptr(), worker->_jobsDone)));
    _wakeEvent.Set();
}

void TargetThreadPool::OnTargetThreadShutdown(NeverNull<TargetThread> const& worker)
{
    (void)worker;
    {
        StackLock guard(_exitLock);
        ++_exitedWorkers;
    }
    _exitEvent.Set();
}

void TargetThreadPool::TargetThreadReadyMsg::Process()
{
    _pool->StackIdleWorker(_thread, _jobsDone);
}

void TargetThreadPool::StackIdleWorker(TargetThread* worker, int jobsDone)
{
    // A worker announces itself whenever its queue runs empty, so an announcement can be older
    // than the worker's place on the stack or its latest job: the first worker is stacked at
    // creation and then announces itself as it starts, and a new worker can announce an empty
    // queue just before its first job reaches it. Stacking it then would hand two jobs posted
    // together (two targets' fetches at one tick) to one busy worker, to run in turn.
    if (worker->_stacked || jobsDone != worker->_jobsPosted.load(std::memory_order_acquire))
        return;
    worker->_nextIdle = _idleWorkers;
    worker->_stacked = true;
    _idleWorkers = worker;
}

TargetThread* TargetThreadPool::PopIdleWorker()
{
    TargetThread* worker = _idleWorkers;
    if (worker != nullptr) {
        _idleWorkers = worker->_nextIdle;
        worker->_nextIdle = nullptr;
        worker->_stacked = false;
    }
    return worker;
}

TargetThread* TargetThreadPool::StartWorker()
{
    auto* worker = new TargetThread(NeverNull<TargetManager>(_manager), NeverNull<TargetThreadPool>(this));
    _workers.Add(worker);
    worker->Start();
    return worker;
}

void TargetThreadPool::HandOut(TargetMessage* job)
{
    TargetThread* worker = PopIdleWorker();
    if (worker == nullptr)
        worker = StartWorker();
    worker->PostTargetMessage(NeverNullTransfer<TargetMessage>(job));
}

void TargetThreadPool::StopWorkers()
{
    for (TargetThread* worker : _workers)
        worker->OnShutdownThread();
    for (;;) {
        {
            StackLock guard(_exitLock);
            if (_exitedWorkers >= _workers.Count())
                return;
        }
        _exitEvent.Wait();
    }
}

void TargetThreadPool::DoWork()
{
    QORVA_FRAME_CONTEXT("TargetThreadPool");
    StackIdleWorker(StartWorker(), 0);
    for (;;) {
        bool shutdown;
        {
            StackLock guard(_poolLock);
            shutdown = _shutdown;
        }
        CanBeNullTransfer<Message> control = _controlQueue.Dequeue();
        if (!control.IsNull()) {
            std::unique_ptr<TargetThreadPoolMsg> message(static_cast<TargetThreadPoolMsg*>(control.Release()));
            message->Process();
            continue;
        }
        // At the limit with nobody idle, jobs wait for a worker to announce itself (also while
        // shutting down).
        if (_idleWorkers == nullptr && _workers.Count() >= _maxWorkers) {
            _wakeEvent.Wait();
            continue;
        }
        CanBeNullTransfer<Message> next = _jobQueue.Dequeue();
        if (next.IsNull()) {
            if (shutdown)
                break;
            _wakeEvent.Wait();
            continue;
        }
        std::unique_ptr<TargetMessage> job(static_cast<TargetMessage*>(next.Release()));
        // Once the target or the pool closes only close jobs run; the rest go silently.
        if (!job->IsClose() && (shutdown || job->GetTarget().IsClosing()))
            continue;
        HandOut(job.release());
    }
    StopWorkers();
    XTrace::Info("Closing thread pool.");
    _manager->OnThreadPoolClosed();
}

} // namespace Qorva
