/*
 * Runs jobs on one worker thread. DoWork drains the queue, announces the worker to the pool with
 * its count of finished jobs, and sleeps until PostTargetMessage or OnShutdownThread sets the
 * event. After a shutdown it ends only once the queue is empty.
 */
#include "TargetFramework/Framework/TargetThread.h"

#include <memory>

#include "Core/Framework/StackEntry.h"
#include "TargetFramework/Framework/TargetThreadPool.h"
#include "TargetFramework/Messaging/TargetMessage.h"

namespace Qorva {

TargetThread::TargetThread(NeverNull<TargetManager> const& manager, NeverNull<TargetThreadPool> const& pool)
    : _nextIdle(nullptr), _manager(manager.ptr()), _pool(pool.ptr()), _shutdown(false), _stacked(false),
      _jobsPosted(0), _jobsDone(0)
{
}

TargetThread::~TargetThread()
{
    // The queue and the event below are the thread's: it must be gone before they are.
    Join();
}

void TargetThread::PostTargetMessage(NeverNullTransfer<TargetMessage> const& job)
{
    // StackIdleWorker compares this with the announced count: 1 posted against 0 announced means
    // the announcement is older than the job and is ignored.
    _jobsPosted.fetch_add(1, std::memory_order_acq_rel);
    _queue.AddMessage(NeverNullTransfer<Message>(job.ptr()));
    _wakeEvent.Set();
}

void TargetThread::OnShutdownThread()
{
    _shutdown.store(true, std::memory_order_release);
    _wakeEvent.Set();
}

void TargetThread::DoWork()
{
    QORVA_FRAME_CONTEXT("TargetThread");
    for (;;) {
        // Read before the Dequeue: read after it, a job posted between an empty Dequeue and the
        // shutdown would be left unrun.
        bool shutdown;
        {
            StackLock guard(_threadLock);
            shutdown = _shutdown.load(std::memory_order_acquire);
        }
        CanBeNullTransfer<Message> next = _queue.Dequeue();
        if (!next.IsNull()) {
            std::unique_ptr<TargetMessage> job(static_cast<TargetMessage*>(next.Release()));
            job->Run();
            job.reset();
            ++_jobsDone;
            continue;
        }
        if (shutdown) {
            _pool->OnTargetThreadShutdown(NeverNull<TargetThread>(this));
            return;
        }
        _pool->OnTargetThreadReady(NeverNull<TargetThread>(this));
        _wakeEvent.Wait();
    }
}

} // namespace Qorva
