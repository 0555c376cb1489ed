#include "Core/Threading/Thread.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "Core/Framework/Checks.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/MemoryInfo.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/format_argument.h"
#include "Core/Threading/SignalStack.h"

namespace Qorva {

namespace {

std::atomic<Thread::FailureHandler> g_failureHandler{nullptr};

} // namespace

void Thread::SetFailureHandler(FailureHandler handler)
{
    g_failureHandler.store(handler);
}

Thread::Thread()
    : _handle(), _started(false), _joined(false), _startContext(), _creationContext(stack_entry::current_context())
{
}

Thread::~Thread()
{
    Join();
}

void Thread::Start()
{
    QORVA_CHECK(!IsStarted());
    _startContext = stack_entry::current_context();
    QORVA_FRAME_CONTEXT("Start Thread");
    pthread_t handle;
    int result = pthread_create(&handle, nullptr, &Thread::ThreadFunction, this);
    if (result != 0)
        throw RuntimeException("Unable to create thread: {0,s}", format_arguments(std::strerror(result)));
    _handle = handle;
    _started.store(true, std::memory_order_release);
}

void Thread::Join()
{
    if (!IsStarted())
        return;
    bool expected = false;
    if (!_joined.compare_exchange_strong(expected, true))
        return;
    // A thread cannot wait for itself (its object is being destroyed from its own work):
    // let it clean up after itself instead.
    if (pthread_equal(pthread_self(), _handle)) {
        pthread_detach(_handle);
        return;
    }
    pthread_join(_handle, nullptr);
}

bool Thread::IsCurrentThread() const
{
    return IsStarted() && pthread_equal(pthread_self(), _handle) != 0;
}

void Thread::SleepForSeconds(int seconds)
{
    if (seconds <= 0)
        return;
    timespec remaining{seconds, 0};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void* Thread::ThreadFunction(void* self)
{
    auto* thread = static_cast<Thread*>(self);
    // Held until the thread's very end: the crash handler must run here too, even after an
    // overflow of this thread's stack.
    SignalStack signalStack;
    Context::AttachedThread(thread);
    thread->GuardedWork();
    Context::DeleteCurrentContext();
    return nullptr;
}

void Thread::GuardedWork()
{
    QORVA_FRAME();
    stack_entry const& root = stack_entry::root();
    try {
        DoWork();
        return;
    } catch (Exception const& error) {
        XTrace::Error("{0,s} / Process Started at {1,s}",
                      format_arguments(error.Details(true, true, root), _startContext.to_string(true, 1, root)));
    } catch (std::bad_alloc const& error) {
        XTrace::Error("Ran out of memory {0,s} - {1,s} @ {2,s} / Process Started at {3,s}",
                      format_arguments(error.what(), MemoryInfo(), stack_entry::context_stack_string(true, 1, root),
                                       _startContext.to_string(true, 1, root)));
    } catch (std::exception const& error) {
        XTrace::Error("Unhandled std::exception {0,s} @ {1,s} / Process Started at {2,s}",
                      format_arguments(error.what(), stack_entry::context_stack_string(true, 1, root),
                                       _startContext.to_string(true, 1, root)));
    } catch (...) {
        string text(string_span("Unhandled mystery exception caught in thread. @ "));
        text += stack_entry::context_stack_string(true, 1, root);
        text += " / Process Started at ";
        text += _startContext.to_string(true, 1, root);
        XTrace::Error(text);
    }
    // The logger writes on its own thread: give it the time to put this Error line (and what
    // was queued before it) into the trace before the process ends.
    XTrace::Flush(trace_base::StopWaitMs);
    FailureHandler handler = g_failureHandler.load();
    if (handler != nullptr && handler())
        return;
    std::exit(1);
}

} // namespace Qorva
