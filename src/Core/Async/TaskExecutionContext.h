// task_execution_context: id, name, status and guarded callbacks of one unit of queued work.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Core/Framework/Reference/Shared.h"
#include "Core/Framework/StackEntry.h"

namespace Qorva {

class Exception;
class task_execution_context;

class obj_ref_base
{
public:
    virtual ~obj_ref_base() = default;
};

enum class async_job_status : int32_t
{
    created = 1,
    starting = 2,
    started = 3,
    cancelled = 4,
    aborted = 5,
    failed = 6,
    completed = 7,
};

// Only referred to through Shared<cancellation_token>; the system never makes one itself.
class cancellation_token
{
public:
    virtual ~cancellation_token() = default;
    virtual bool is_cancel_requested() const = 0;
    virtual void throw_if_cancel_requested() const = 0;
};

using task_callback = void (*)(const task_execution_context* context, void* callerContext);
// True when the callback handled the error.
using task_error_callback = bool (*)(const task_execution_context* context, void* callerContext,
                                     const Exception& error);
using task_progress_callback = void (*)(const task_execution_context* context, void* callerContext, double progress,
                                        const char* text);
using task_status_callback = void (*)(const task_execution_context* context, void* callerContext,
                                      async_job_status oldStatus, async_job_status newStatus);

// Copied into every context. Every callback may be null.
class task_execution_params
{
public:
    task_execution_params();
    task_execution_params(std::string const& name, task_callback starting, task_callback started,
                          task_error_callback error, task_callback completion, task_progress_callback progress,
                          task_status_callback statusChange, Shared<cancellation_token> const& token,
                          void* callerContext);
    virtual ~task_execution_params();
    task_execution_params(task_execution_params const&) = default;
    task_execution_params& operator=(task_execution_params const&) = default;

    std::string name;
    task_callback starting;
    task_callback started;
    task_error_callback error;
    task_callback completion;
    task_progress_callback progress;
    task_status_callback statusChange;
    Shared<cancellation_token> cancellationToken;
    void* callerContext;
};

// Created -> starting -> started -> one of completed, failed, cancelled, aborted. The code that
// runs the work reports through the notify_* operations; a callback can never break a
// notification (whatever it throws is swallowed).
class task_execution_context : public obj_ref_base
{
public:
    explicit task_execution_context(task_execution_params const& params = task_execution_params());
    ~task_execution_context() override;

    task_execution_context(task_execution_context const&) = delete;
    task_execution_context& operator=(task_execution_context const&) = delete;

    // started, cancelled, failed or completed (not starting, not aborted).
    virtual bool is_started() const;
    // cancelled, aborted, failed or completed.
    virtual bool is_complete() const;

    // 1, 2, 3, ... across the process.
    uint64_t id() const { return _id; }
    async_job_status status() const { return _status.load(std::memory_order_acquire); }
    // starting or started.
    bool is_running() const;
    bool is_aborted() const;
    std::string const& name() const { return _params.name; }
    task_execution_params const& execution_params() const { return _params; }
    // A copy of the creating thread's innermost frame (and its chain) when the context was made.
    stack_entry const& created_by() const { return _createdBy; }
    // False without a token.
    bool is_cancel_requested() const;

    task_execution_context& name(std::string const& name);
    // Everything but the id and the status.
    task_execution_context& set_params(task_execution_params const& params);
    task_execution_context& on_starting(task_callback callback);
    task_execution_context& on_started(task_callback callback);
    task_execution_context& on_error(task_error_callback callback);
    task_execution_context& on_completion(task_callback callback);
    task_execution_context& on_progress(task_progress_callback callback);
    task_execution_context& on_status_change(task_status_callback callback);
    task_execution_context& set_callback(task_error_callback callback);
    task_execution_context& set_callback(task_callback starting, task_callback started, task_error_callback error,
                                         task_callback completion, task_progress_callback progress,
                                         task_status_callback statusChange, void* callerContext);
    task_execution_context& set_caller_context(void* callerContext);
    task_execution_context& set_cancellation_token(Shared<cancellation_token> const& token);

    void notify_starting() const;
    // Nothing when already started.
    void notify_started() const;
    // The value is clamped to 0 ... 100.
    void notify_progress(double value, std::string const& text) const;
    void notify_completion() const;
    // cancelled for an OperationCancelledException, aborted for an OperationAbortedException,
    // failed otherwise; returns the error callback's answer (false without one, or when it throws).
    bool notify_exception(Exception const& error) const;
    bool notify_completion(Exception const& error) const;
    // Only a context still created can be aborted; false otherwise.
    bool abort() const;
    void throw_if_cancel_requested() const;

    // The status-change callback runs only for a real change.
    void set_status(async_job_status status) const;

private:
    uint64_t _id;
    task_execution_params _params;
    mutable std::atomic<async_job_status> _status;
    stack_entry _createdBy;
};

} // namespace Qorva
