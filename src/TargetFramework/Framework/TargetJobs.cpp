/*
 * Runs the work of one target on pool workers, one job object per piece of work, with Process
 * acting on the target the job was built for. Fetch and close jobs meet in state the target holds:
 * _fetchLock guards whether a fetch runs and whether one was missed, _fetchQueueLock guards the
 * newest poll time and the count of queued fetches. A fetch that ends on a closing target sets
 * _fetchDone, which the close job waits for before it closes the target and reports to the
 * manager.
 */
#include "TargetFramework/Framework/TargetJobs.h"

#include <memory>

#include "Core/Framework/Credentials.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/Json/Json.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/format_argument.h"
#include "TargetFramework/Framework/TargetManager.h"
#include "TargetFramework/Messaging/MessageBoundary.h"
#include "TargetFramework/Messaging/TargetCallback.h"

namespace Qorva {

// The job holds its own clone, so the caller may change or free its credentials while the job is
// queued; null stays null.
Target::AuthMessage::AuthMessage(NeverNull<Target> const& target, CanBeNull<Credentials> const& credentials)
    : TargetMessage(target), _credentials(credentials.IsNull() ? nullptr : credentials->Clone().Release())
{
}

// Defined here because the header only forward-declares Credentials, and deleting the owned clone
// needs the complete type.
Target::AuthMessage::~AuthMessage() = default;

void Target::AuthMessage::Process()
{
    QORVA_FRAME();
    _target->Authenticate(CanBeNull<Credentials>(_credentials.ptr()));
}

Target::FetchMessage::FetchMessage(NeverNull<Target> const& target, int sequence, DateTime const& time)
    : TargetMessage(target), _sequence(sequence), _time(time)
{
}

// Takes the newest poll under _fetchQueueLock, so two jobs cannot both take it. With jobs for 10,
// 15 and 20 queued and 20 pending, the job for 10 leaves with 20 and resets the pending time to 0
// ticks; the other two then find 0 and get false. A pending time no later than the job's own stays
// in place, and the job keeps its own time.
bool Target::FetchMessage::TakePollTime(DateTime& time)
{
    Target& target = *_target;
    StackLock guard(target._fetchQueueLock);
    if (target._pendingFetchTime.GetTicks() == 0)
        return false;
    if (target._pendingFetchTime > time) {
        time = target._pendingFetchTime;
        target._pendingFetchTime = DateTime();
    }
    return true;
}

void Target::FetchMessage::Process()
{
    QORVA_FRAME();
    Target& target = *_target;
    bool running;
    {
        StackLock guard(target._fetchLock);
        // Read and set under one lock, so of two jobs starting together exactly one becomes the
        // runner.
        running = target._fetchRunning;
        target._fetchRunning = true;
        if (running) {
            // The running fetch may have taken its poll time already: it fetches this newer poll.
            if (!target._fetchMissed || _sequence > target._missedFetchSequence)
                target._missedFetchSequence = _sequence;
            target._fetchMissed = true;
        }
    }
    // This job ends instead of holding a worker, and gives its count back here because only the
    // runner reaches the decrement at the end.
    if (running) {
        StackLock guard(target._fetchQueueLock);
        --target._queuedFetches;
        return;
    }
    int sequence = _sequence;
    DateTime time = _time;
    bool fetch = TakePollTime(time);
    if (!fetch)
        XTrace::Info("Skipping fetch for target {0,s} due to backlog.", FormatArgs(target.GetDisplayName()));
    for (;;) {
        if (fetch) {
            target._fetchesBegun.fetch_add(1, std::memory_order_acq_rel);
            // Guarded so that a failing fetch still reaches the code that clears _fetchRunning;
            // left set, it would make later fetch jobs end at once.
            Guard([&] { target.Fetch(sequence, time); });
        }
        {
            // Cleared in the same step as the missed fetch is looked at, so none is lost.
            StackLock guard(target._fetchLock);
            // A closing target drops its missed poll, so the close job does not have to wait for
            // one more fetch.
            if (!target._fetchMissed || target.IsClosing()) {
                target._fetchMissed = false;
                target._fetchRunning = false;
                break;
            }
            target._fetchMissed = false;
            sequence = target._missedFetchSequence;
        }
        DateTime newest = time;
        // TakePollTime also returns true for a pending time that is not newer, so the comparison
        // stops a repeat: after a fetch at 20, a pending 20 is skipped and a pending 25 is
        // fetched.
        fetch = TakePollTime(newest) && newest > time;
        time = newest;
    }
    {
        StackLock guard(target._fetchQueueLock);
        --target._queuedFetches;
    }
    // A close job that read _fetchRunning as true waits for this signal; one that reads it after
    // the clearing above does not wait.
    if (target.IsClosing())
        target._fetchDone.Set();
    // After the count: the manager that hears of it finds no fetch outstanding unless another
    // job of the target is queued.
    target._manager->OnFetchJobEnded(target);
}

bool Target::FetchMessage::IsFetch() const
{
    return true;
}

Target::CloseMessage::CloseMessage(NeverNull<Target> const& target) : TargetMessage(target) {}

bool Target::CloseMessage::IsClose() const
{
    return true;
}

void Target::CloseMessage::Process()
{
    QORVA_FRAME();
    Target& target = *_target;
    XTrace::Info("Processing target shutdown for {0,s}", FormatArgs(target.GetDisplayName()));
    bool running;
    {
        // Held for the read only: the running fetch needs this lock to finish, so waiting with it
        // held would stall both.
        StackLock guard(target._fetchLock);
        running = target._fetchRunning;
    }
    if (running) {
        XTrace::Info("Waiting for last fetch to complete");
        // A fetch still running after the wait is left to end by itself.
        target._fetchDone.WaitMs(static_cast<unsigned>(target._closeWaitMs));
    }
    // Closed whatever the target's own steps do: the manager waits for every close.
    Guard([&] { target.OnThreadClosing(); });
    // Guarded apart from the step before, so a failure in OnThreadClosing does not skip OnClose.
    Guard([&] { target.OnClose(); });
    // The manager may delete the target from here on.
    target._manager->TargetClosed(NeverNull<Target>(&target));
}

Target::SaveInventoryMessage::SaveInventoryMessage(NeverNull<Target> const& target, NeverNull<Json> const& document)
    : TargetMessage(target), _document(document.ptr())
{
}

void Target::SaveInventoryMessage::Process()
{
    QORVA_FRAME();
    // The export waits for every target's report, a failed one's included.
    if (!Guard([&] { _target->SaveInventory(NeverNull<Json>(_document)); }))
        _target->OnTargetInventoryComplete();
}

Target::DoTargetV2GenericMessage::DoTargetV2GenericMessage(NeverNull<Target> const& target, IString const& json)
    : TargetMessage(target), _json(json)
{
}

void Target::DoTargetV2GenericMessage::Process()
{
    QORVA_FRAME();
    // The parsed document is freed on return and on throw, so DoTargetV2GenericAction must not
    // keep the pointer.
    std::unique_ptr<Json> document(Json::Parse(_json).Release());
    if (document->_type == Json::TypeInvalid)
        throw FailedValidationException("Invalid JSON in DoTargetV2GenericMessage(): {0,s}", format_arguments(_json));
    _target->DoTargetV2GenericAction(NeverNull<Json>(document.get()));
}

Target::CustomTargetMessage::CustomTargetMessage(NeverNull<Target> const& target) : TargetMessage(target) {}

Target::CustomTargetMessage::~CustomTargetMessage() = default;

void Target::CustomTargetMessage::OnProcessCustomMessage(NeverNull<Target> const& target)
{
    (void)target;
}

void Target::CustomTargetMessage::Process()
{
    QORVA_FRAME();
    // Completion is notified only when OnProcessCustomMessage returns. After an Exception,
    // ReportFailure is asked first; if it returns false, the exception's type and message go out
    // as a fatal error. Anything thrown that is not an Exception passes through.
    try {
        notify_started();
        OnProcessCustomMessage(NeverNull<Target>(_target));
        notify_completion();
    } catch (Exception const& error) {
        if (MessageBoundary::ReportFailure(*this, MessageBoundary::TargetMessageFailed, error))
            return;
        string text = string_span("{0,s}: {1,s}\n\nPlease check logs for additional information.")
                          .format(format_arguments(error.getExceptionType(), error.getMessage()));
        _target->SendError(String(text.std_str()), TargetErrorFatal);
    }
}

} // namespace Qorva
