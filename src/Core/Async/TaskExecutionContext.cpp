/*
 * Tracks one task's status and reports each step to plain function callbacks. The notify
 * operations first move the status through set_status, which may call the status callback, and
 * then call the callback of their own step. They are const because only the mutable atomic status
 * changes. The parameters have no lock, so the chained setters must be done before another thread
 * starts notifying.
 */
#include "Core/Async/TaskExecutionContext.h"

#include <cmath>

#include "Core/Framework/Exception.h"
#include "Core/Framework/ProcessUtilities.h"

namespace Qorva {

task_execution_params::task_execution_params()
    : starting(nullptr), started(nullptr), error(nullptr), completion(nullptr), progress(nullptr),
      statusChange(nullptr), callerContext(nullptr)
{
}

task_execution_params::task_execution_params(std::string const& name, task_callback starting, task_callback started,
                                             task_error_callback error, task_callback completion,
                                             task_progress_callback progress, task_status_callback statusChange,
                                             Shared<cancellation_token> const& token, void* callerContext)
    : name(name), starting(starting), started(started), error(error), completion(completion), progress(progress),
      statusChange(statusChange), cancellationToken(token), callerContext(callerContext)
{
}

task_execution_params::~task_execution_params() = default;

// The first status is set directly, so the status callback never hears of created.
task_execution_context::task_execution_context(task_execution_params const& params)
    : _id(_make_uuid()), _params(params), _status(async_job_status::created),
      _createdBy(stack_entry::current_context())
{
}

task_execution_context::~task_execution_context() = default;

// An aborted task reads as not started even if it was running before, while one completed without
// notify_started still counts as started.
bool task_execution_context::is_started() const
{
    switch (status()) {
    case async_job_status::started:
    case async_job_status::cancelled:
    case async_job_status::failed:
    case async_job_status::completed:
        return true;
    default:
        return false;
    }
}

bool task_execution_context::is_complete() const
{
    switch (status()) {
    case async_job_status::cancelled:
    case async_job_status::aborted:
    case async_job_status::failed:
    case async_job_status::completed:
        return true;
    default:
        return false;
    }
}

bool task_execution_context::is_running() const
{
    // Read once, so both comparisons judge the same moment.
    async_job_status current = status();
    return current == async_job_status::starting || current == async_job_status::started;
}

bool task_execution_context::is_aborted() const
{
    return status() == async_job_status::aborted;
}

// Only asks the token; the status stays as it is until an exception is notified.
bool task_execution_context::is_cancel_requested() const
{
    cancellation_token* token = _params.cancellationToken.ptr();
    return token != nullptr && token->is_cancel_requested();
}

task_execution_context& task_execution_context::name(std::string const& name)
{
    _params.name = name;
    return *this;
}

// Replaces the name, token and callbacks together, so anything set earlier through the single
// setters is lost; call it before them.
task_execution_context& task_execution_context::set_params(task_execution_params const& params)
{
    _params = params;
    return *this;
}

task_execution_context& task_execution_context::on_starting(task_callback callback)
{
    _params.starting = callback;
    return *this;
}

task_execution_context& task_execution_context::on_started(task_callback callback)
{
    _params.started = callback;
    return *this;
}

task_execution_context& task_execution_context::on_error(task_error_callback callback)
{
    _params.error = callback;
    return *this;
}

task_execution_context& task_execution_context::on_completion(task_callback callback)
{
    _params.completion = callback;
    return *this;
}

task_execution_context& task_execution_context::on_progress(task_progress_callback callback)
{
    _params.progress = callback;
    return *this;
}

task_execution_context& task_execution_context::on_status_change(task_status_callback callback)
{
    _params.statusChange = callback;
    return *this;
}

// Sets the error callback alone and keeps the others, unlike the long overload.
task_execution_context& task_execution_context::set_callback(task_error_callback callback)
{
    return on_error(callback);
}

// A null argument clears that callback. The name and the cancellation token are kept.
task_execution_context& task_execution_context::set_callback(task_callback starting, task_callback started,
                                                             task_error_callback error, task_callback completion,
                                                             task_progress_callback progress,
                                                             task_status_callback statusChange, void* callerContext)
{
    _params.starting = starting;
    _params.started = started;
    _params.error = error;
    _params.completion = completion;
    _params.progress = progress;
    _params.statusChange = statusChange;
    _params.callerContext = callerContext;
    return *this;
}

task_execution_context& task_execution_context::set_caller_context(void* callerContext)
{
    _params.callerContext = callerContext;
    return *this;
}

task_execution_context& task_execution_context::set_cancellation_token(Shared<cancellation_token> const& token)
{
    _params.cancellationToken = token;
    return *this;
}

// The order of the statuses is not checked here; it rests on the callers notifying in sequence.
void task_execution_context::set_status(async_job_status status) const
{
    async_job_status old = this->status();
    if (old == status)
        return;
    // The callback runs before the store, so status() called inside it still gives the old value;
    // the new one is known only from the argument. An exception let through here would leave the
    // new status unstored.
    if (_params.statusChange != nullptr) {
        try {
            _params.statusChange(this, _params.callerContext, old, status);
        } catch (...) {
        }
    }
    // Pairs with the acquire load in status(): a thread that sees completed also sees what this
    // thread wrote before it.
    _status.store(status, std::memory_order_release);
}

void task_execution_context::notify_starting() const
{
    QORVA_FRAME();
    set_status(async_job_status::starting);
    if (_params.starting != nullptr) {
        try {
            _params.starting(this, _params.callerContext);
        } catch (...) {
        }
    }
}

void task_execution_context::notify_started() const
{
    QORVA_FRAME();
    // Also true after notify_progress, which sets started without running the started callback.
    // Notify the start before the first progress, or that callback is skipped.
    if (status() == async_job_status::started)
        return;
    set_status(async_job_status::started);
    if (_params.started != nullptr) {
        try {
            _params.started(this, _params.callerContext);
        } catch (...) {
        }
    }
}

void task_execution_context::notify_progress(double value, std::string const& text) const
{
    QORVA_FRAME();
    // Progress implies a running task, so a context still created or starting moves to started
    // here.
    set_status(async_job_status::started);
    // NaN needs its own test because both comparisons are false for it. So NaN and -5 become 0,
    // and 250 becomes 100.
    if (std::isnan(value) || value < 0)
        value = 0;
    else if (value > 100)
        value = 100;
    if (_params.progress != nullptr) {
        try {
            // The text pointer belongs to the caller's string; a callback that keeps the text must
            // copy it.
            _params.progress(this, _params.callerContext, value, text.c_str());
        } catch (...) {
        }
    }
}

void task_execution_context::notify_completion() const
{
    QORVA_FRAME();
    set_status(async_job_status::completed);
    if (_params.completion != nullptr) {
        try {
            _params.completion(this, _params.callerContext);
        } catch (...) {
        }
    }
}

// The status is final before the error callback runs, and the completion callback is not called on
// this path.
bool task_execution_context::notify_exception(Exception const& error) const
{
    QORVA_FRAME();
    // The casts also match classes derived from the two exceptions.
    if (dynamic_cast<OperationCancelledException const*>(&error) != nullptr)
        set_status(async_job_status::cancelled);
    else if (dynamic_cast<OperationAbortedException const*>(&error) != nullptr)
        set_status(async_job_status::aborted);
    else
        set_status(async_job_status::failed);
    if (_params.error == nullptr)
        return false;
    try {
        return _params.error(this, _params.callerContext, error);
    } catch (...) {
        return false;
    }
}

// Despite its name, this overload reaches the error callback, not the completion one.
bool task_execution_context::notify_completion(Exception const& error) const
{
    return notify_exception(error);
}

bool task_execution_context::abort() const
{
    QORVA_FRAME_CONTEXT("Abort Task");
    // Of the seven statuses only created passes both tests: starting and started are running, the
    // other four complete.
    if (is_complete() || is_running())
        return false;
    // The result is the error callback's answer, so without such a callback the status becomes
    // aborted and the call still returns false.
    return notify_completion(OperationAbortedException("Abort Requested on TaskExecutionContext"));
}

// Does nothing without a token, so work can call it at any point whether or not it can be
// cancelled.
void task_execution_context::throw_if_cancel_requested() const
{
    if (cancellation_token* token = _params.cancellationToken.ptr())
        token->throw_if_cancel_requested();
}

} // namespace Qorva
