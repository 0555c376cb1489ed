/*
 * Drives task_execution_context through status changes, progress, errors, abort, parameter
 * replacement and cancellation. The callbacks are free functions registered on a context with a
 * Recorder pointer as caller context; the context hands that pointer back and each callback writes
 * what it saw into the Recorder, which the test then checks. Setting handle or throwFromCallbacks
 * beforehand steers what they return or throw. Each Recorder is declared before the context that
 * points to it, so the pointer stays valid while the context exists.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Async/Message.h"
#include "Core/Async/TaskExecutionContext.h"
#include "Core/Framework/Exception.h"
#include "Core/Strings/string_span.h"

using namespace Qorva;

namespace {

// What the callbacks saw, reached through the caller context.
struct Recorder
{
    int starting = 0;
    int started = 0;
    int completion = 0;
    // Old and new status as plain integers; in the run checked below created is 1, starting 2,
    // started 3 and completed 7.
    std::vector<std::pair<int, int>> changes;
    std::vector<double> progress;
    std::vector<std::string> progressTexts;
    std::vector<std::string> errors;
    bool handle = false;
    // Makes each callback except OnProgress throw, but only after it has recorded the call, so a
    // test can still prove that it ran.
    bool throwFromCallbacks = false;
};

Recorder& Of(void* caller)
{
    // The cast is unchecked: a context that calls one of these functions must have a Recorder as
    // its caller context, or this dereferences a wrong or null pointer.
    return *static_cast<Recorder*>(caller);
}

void OnStarting(const task_execution_context*, void* caller)
{
    ++Of(caller).starting;
    if (Of(caller).throwFromCallbacks)
        throw RuntimeException("starting callback");
}

void OnStarted(const task_execution_context*, void* caller)
{
    ++Of(caller).started;
    // A standard exception here, a Qorva one in OnStarting and a bare int in OnCompletion: a
    // notification has to stop all three kinds.
    if (Of(caller).throwFromCallbacks)
        throw std::runtime_error("started callback");
}

void OnCompletion(const task_execution_context*, void* caller)
{
    ++Of(caller).completion;
    if (Of(caller).throwFromCallbacks)
        throw 42;
}

bool OnError(const task_execution_context*, void* caller, const Exception& error)
{
    Of(caller).errors.push_back(error.getExceptionType().std_str() + ": " + error.getMessage().std_str());
    if (Of(caller).throwFromCallbacks)
        throw RuntimeException("error callback");
    return Of(caller).handle;
}

void OnProgress(const task_execution_context*, void* caller, double value, const char* text)
{
    Of(caller).progress.push_back(value);
    Of(caller).progressTexts.push_back(text);
}

void OnStatusChange(const task_execution_context*, void* caller, async_job_status from, async_job_status to)
{
    Of(caller).changes.emplace_back(static_cast<int>(from), static_cast<int>(to));
    if (Of(caller).throwFromCallbacks)
        throw RuntimeException("status callback");
}

task_execution_params AllCallbacks(Recorder& recorder)
{
    return task_execution_params("job", &OnStarting, &OnStarted, &OnError, &OnCompletion, &OnProgress,
                                 &OnStatusChange, Shared<cancellation_token>(), &recorder);
}

class Token : public cancellation_token
{
public:
    explicit Token(bool requested) : requested(requested) {}
    bool is_cancel_requested() const override { return requested; }
    void throw_if_cancel_requested() const override
    {
        if (requested)
            throw OperationCancelledException("cancelled by token");
    }
    bool requested;
};

} // namespace

TEST(TaskExecutionContextTest, NewContextsAreCreatedWithConsecutiveIds)
{
    task_execution_context first;
    // Both types take their ids from one sequence, so the check needs these two declared in this
    // order with no other context made in between.
    Message second;
    EXPECT_EQ(second.id(), first.id() + 1);
    EXPECT_EQ(first.status(), async_job_status::created);
    EXPECT_FALSE(first.is_started());
    EXPECT_FALSE(first.is_complete());
    EXPECT_FALSE(first.is_running());
    EXPECT_FALSE(first.is_cancel_requested());
    EXPECT_FALSE(second.IsQueued());
}

TEST(TaskExecutionContextTest, StatusQueriesFollowTheStatus)
{
    // Running covers starting and started; complete covers the four end states. Aborted is the odd
    // one: it is complete but doesn't count as started, whereas cancelled and failed do.
    struct Case
    {
        async_job_status status;
        bool running, started, complete, aborted;
    } cases[] = {
        {async_job_status::created, false, false, false, false},
        {async_job_status::starting, true, false, false, false},
        {async_job_status::started, true, true, false, false},
        {async_job_status::cancelled, false, true, true, false},
        {async_job_status::aborted, false, false, true, true},
        {async_job_status::failed, false, true, true, false},
        {async_job_status::completed, false, true, true, false},
    };
    for (Case const& c : cases) {
        task_execution_context context;
        context.set_status(c.status);
        int status = static_cast<int>(c.status);
        EXPECT_EQ(context.is_running(), c.running) << status;
        EXPECT_EQ(context.is_started(), c.started) << status;
        EXPECT_EQ(context.is_complete(), c.complete) << status;
        EXPECT_EQ(context.is_aborted(), c.aborted) << status;
    }
}

TEST(TaskExecutionContextTest, ARunReportsEachStepOnce)
{
    Recorder recorder;
    task_execution_context context(AllCallbacks(recorder));
    context.notify_starting();
    context.notify_started();
    // The second notify_started and the set_status to the same value add nothing: one started call
    // and one change from 2 to 3 are expected.
    context.notify_started();
    context.set_status(async_job_status::started);
    // Progress is clamped to 0..100 before the callback sees it: 150 arrives as 100, -5 as 0, 42.5
    // unchanged, and NaN, which compares false with both limits, as 0.
    context.notify_progress(150, "more than all");
    context.notify_progress(-5, "less than none");
    context.notify_progress(42.5, "half way");
    context.notify_progress(std::nan(""), "unknown");
    context.notify_completion();

    EXPECT_EQ(recorder.starting, 1);
    EXPECT_EQ(recorder.started, 1);
    EXPECT_EQ(recorder.completion, 1);
    EXPECT_EQ(recorder.changes, (std::vector<std::pair<int, int>>{{1, 2}, {2, 3}, {3, 7}}));
    EXPECT_EQ(recorder.progress, (std::vector<double>{100, 0, 42.5, 0}));
    EXPECT_EQ(recorder.progressTexts.front(), "more than all");
    EXPECT_EQ(context.status(), async_job_status::completed);
}

TEST(TaskExecutionContextTest, ErrorsSetTheirStatusAndReturnTheCallbacksAnswer)
{
    // The two operation exceptions have a status of their own, while RuntimeException becomes
    // failed. The answer is the callback's, or false when there is no callback or it throws.
    struct Case
    {
        const char* name;
        void (*error)();
        async_job_status status;
        bool withCallback, handle, throws;
        bool expected;
        const char* seen;
    } cases[] = {
        {"cancelled, handled", [] { throw OperationCancelledException("stop"); }, async_job_status::cancelled, true, true, false, true,
         "Operation Cancelled: stop"},
        {"aborted, not handled", [] { throw OperationAbortedException("halt"); }, async_job_status::aborted, true, false, false,
         false, "Operation Aborted: halt"},
        {"other, handled", [] { throw RuntimeException("boom"); }, async_job_status::failed, true, true, false, true,
         "Runtime Error: boom"},
        {"no callback", [] { throw RuntimeException("boom"); }, async_job_status::failed, false, false, false, false, nullptr},
        {"throwing callback", [] { throw RuntimeException("boom"); }, async_job_status::failed, true, true, true, false,
         "Runtime Error: boom"},
    };
    for (Case const& c : cases) {
        Recorder recorder;
        recorder.handle = c.handle;
        // In the throwing row handle is true as well, so the expected false can only come from the
        // throw, not from the callback's return value.
        recorder.throwFromCallbacks = c.throws;
        task_execution_context context;
        context.set_caller_context(&recorder);
        if (c.withCallback)
            context.on_error(&OnError);
        // Started first, so the aborted row shows that an exception can still move a running
        // context to aborted, which abort() refuses to do.
        context.notify_started();
        // Thrown and caught as the base, the way a message runner sees it.
        bool answer = false;
        // Catching by reference keeps the derived type; a catch by value would slice the object to
        // Exception before notify_exception could tell the cases apart.
        try {
            c.error();
        } catch (Exception const& e) {
            answer = context.notify_exception(e);
        }
        EXPECT_EQ(answer, c.expected) << c.name;
        EXPECT_EQ(context.status(), c.status) << c.name;
        EXPECT_TRUE(context.is_complete()) << c.name;
        if (c.seen != nullptr)
            EXPECT_EQ(recorder.errors, std::vector<std::string>{c.seen}) << c.name;
        else
            EXPECT_TRUE(recorder.errors.empty()) << c.name;
    }
}

TEST(TaskExecutionContextTest, OnlyAContextNotYetRunCanBeAborted)
{
    // prepare brings a fresh context to the state in before. From starting, started or completed,
    // abort() returns false, leaves the status alone and reports no error.
    struct Case
    {
        void (*prepare)(task_execution_context const&);
        async_job_status before;
        bool aborts;
    } cases[] = {
        {[](task_execution_context const&) {}, async_job_status::created, true},
        {[](task_execution_context const& c) { c.notify_starting(); }, async_job_status::starting, false},
        {[](task_execution_context const& c) { c.notify_started(); }, async_job_status::started, false},
        {[](task_execution_context const& c) { c.notify_completion(); }, async_job_status::completed, false},
    };
    for (Case const& c : cases) {
        Recorder recorder;
        recorder.handle = true;
        task_execution_context context;
        c.prepare(context);
        // Attached after prepare, so the recorder holds only what abort() itself causes. With
        // handle set, a true answer shows that the error callback was asked.
        context.set_callback(&OnError).set_caller_context(&recorder);
        bool answer = context.abort();
        int before = static_cast<int>(c.before);
        if (c.aborts) {
            EXPECT_TRUE(answer) << before; // the error callback handled it
            EXPECT_EQ(context.status(), async_job_status::aborted);
            EXPECT_FALSE(context.is_started());
            EXPECT_TRUE(context.is_complete());
            EXPECT_EQ(recorder.errors,
                      std::vector<std::string>{"Operation Aborted: Abort Requested on TaskExecutionContext"});
        } else {
            EXPECT_FALSE(answer) << before;
            EXPECT_EQ(context.status(), c.before);
            EXPECT_TRUE(recorder.errors.empty()) << before;
        }
    }
    // Without a callback abort() still sets the status but returns false, so false alone doesn't
    // mean that the abort was refused; the status tells.
    task_execution_context bare;
    EXPECT_FALSE(bare.abort()); // no error callback
    EXPECT_EQ(bare.status(), async_job_status::aborted);
}

TEST(TaskExecutionContextTest, ThrowingCallbacksNeverBreakANotification)
{
    Recorder recorder;
    // The status callback throws too, on each of the three changes, yet the status must still
    // reach completed.
    recorder.throwFromCallbacks = true;
    task_execution_context context(AllCallbacks(recorder));
    context.notify_starting();
    context.notify_started();
    context.notify_completion();
    EXPECT_EQ(context.status(), async_job_status::completed);
    EXPECT_EQ(recorder.starting + recorder.started + recorder.completion, 3);
    EXPECT_EQ(recorder.changes.size(), 3u);
}

TEST(TaskExecutionContextTest, SettersAndTheCreatingFrame)
{
    Recorder recorder;
    // Declared outside the block so that the context outlives frame, which must be alive during
    // construction because the context records the current stack entry as its creator.
    std::unique_ptr<task_execution_context> context;
    {
        stack_entry frame("Making", "q/Maker.cpp", 12, "Make", "void Make()");
        context = std::make_unique<task_execution_context>(AllCallbacks(recorder));
    }
    // The frame is a copy: it outlives the creator's own frame.
    EXPECT_EQ(context->created_by().context_name().std_str(), "Making");
    EXPECT_EQ(context->created_by().line_number(), 12);
    EXPECT_EQ(context->name(), "job");

    uint64_t id = context->id();
    task_execution_params other;
    other.name = "renamed";
    context->set_params(other);
    EXPECT_EQ(context->id(), id);
    EXPECT_EQ(context->name(), "renamed");
    context->notify_started();
    EXPECT_EQ(recorder.started, 0); // the callbacks went with the old parameters

    context->name("again").on_started(&OnStarted).set_caller_context(&recorder);
    // The earlier notify_started left the status at started, where a further call reports nothing;
    // going back to created lets the next one reach the callback.
    context->set_status(async_job_status::created);
    context->notify_started();
    EXPECT_EQ(context->name(), "again");
    EXPECT_EQ(recorder.started, 1);
}

TEST(TaskExecutionContextTest, CancellationTokenIsAskedWhenThereIsOne)
{
    task_execution_context context;
    context.throw_if_cancel_requested(); // no token: nothing
    Shared<cancellation_token> token(new Token(true));
    // The context shares the token object rather than a snapshot of its answer, which is why
    // clearing requested below changes what is_cancel_requested returns.
    context.set_cancellation_token(token);
    EXPECT_TRUE(context.is_cancel_requested());
    try {
        context.throw_if_cancel_requested();
        ADD_FAILURE() << "no exception";
    } catch (OperationCancelledException const& e) {
        EXPECT_EQ(e.getMessage().std_str(), "cancelled by token");
    }
    static_cast<Token*>(token.ptr())->requested = false;
    EXPECT_FALSE(context.is_cancel_requested());
}
