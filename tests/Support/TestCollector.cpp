/*
 * A TargetManager for tests that records the callbacks it receives and lets a test wait for them.
 * OnWakeUpMessagePump sets _wake, on which PumpUntil sleeps between runs of the message pump; the
 * handlers turn their messages into Callback entries and pass them to Record. _mutex guards the
 * recorded list and the wake-up count, so both can be read from other threads.
 */
#include "Support/TestCollector.h"

#include <algorithm>

#include "Support/TestStrings.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"

namespace Qorva::Test {

TestCollector::TestCollector() = default;

// Pumps and tests before looking at the clock, so `done` is checked at least once even with a
// deadline of zero.
bool TestCollector::PumpUntil(std::function<bool()> const& done, std::chrono::milliseconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        MessagePumpAwake();
        if (done())
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // With 2500 ms left the wait is cut to 1000, with 300 left it is 300. The cap makes `done`
        // run again about every second, even if what it looks at changes without a wake-up.
        _wake.WaitMs(static_cast<unsigned>(std::min<long long>(left.count(), 1000)));
    }
}

bool TestCollector::PumpUntilCount(std::string const& kind, int count, std::chrono::milliseconds deadline)
{
    // Counts everything recorded since the start, not since this call; to wait for one more, pass
    // the present count plus one.
    return PumpUntil([&] { return Count(kind) >= count; }, deadline);
}

std::vector<Callback> TestCollector::Callbacks() const
{
    // Returns a copy, so the caller can walk it while Record adds entries.
    std::lock_guard<std::mutex> guard(_mutex);
    return _callbacks;
}

std::vector<Callback> TestCollector::Callbacks(std::string const& kind) const
{
    std::vector<Callback> found;
    // Callbacks() takes the lock itself; taking it here as well would deadlock, as std::mutex is
    // not recursive.
    for (Callback const& callback : Callbacks())
        if (callback.kind == kind)
            found.push_back(callback);
    return found;
}

int TestCollector::Count(std::string const& kind) const
{
    return static_cast<int>(Callbacks(kind).size());
}

int TestCollector::WakeUps() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _wakeUps;
}

void TestCollector::Record(Callback callback)
{
    // The thread that delivered the callback, whatever the handler filled in.
    callback.thread = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _callbacks.push_back(callback);
    }
    // Called after the lock is released, so the hook may use Count or Callbacks, and the new entry
    // is already among them.
    if (onCallback)
        onCallback(callback);
}

void TestCollector::OnCommunicationError(NeverNull<CommunicationError> const& message)
{
    // Callback is filled by position: the kind first, the target third, the text fourth, then two
    // numbers, here the code and 0.
    Record({"OnCommunicationError", {}, &message->GetTarget(), Text(message->_message), message->_code, 0, {}});
}

void TestCollector::OnTargetNotice(NeverNull<TargetNotice> const& message)
{
    Record({"OnTargetNotice", {}, &message->GetTarget(), Text(message->_message), 0, 0, {}});
}

void TestCollector::OnNewDevice(NeverNull<NewDevice> const& message)
{
    Callback callback{"OnNewDevice", {}, &message->GetTarget(), {}, 0, 0, {}};
    for (Device* device : message->_devices)
        callback.devices.push_back(device);
    Record(callback);
}

void TestCollector::OnDevicePollResultReceived(NeverNull<PollResults> const& message)
{
    // The hook runs before the entry is recorded, so once Count includes this result the hook has
    // finished with it.
    if (onPollResults)
        onPollResults(*message);
    Record({"OnDevicePollResultReceived", {}, &message->GetTarget(), {}, 0, 0, {}});
}

void TestCollector::OnAllTargetsInventoryComplete()
{
    Record({"OnAllTargetsInventoryComplete", {}, nullptr, {}, 0, 0, {}});
}

void TestCollector::OnAutheticationComplete(NeverNull<AuthenticationComplete> const& message)
{
    // The kind is spelled like the method; Count and PumpUntilCount find it only letter for
    // letter.
    Record({"OnAutheticationComplete", {}, &message->GetTarget(), {}, 0, 0, {}});
}

void TestCollector::OnProgressUpdate(NeverNull<ProgressUpdate> const& message)
{
    // The two numbers are the progress and its total here.
    Record({"OnProgressUpdate", {}, &message->GetTarget(), Text(message->_text), message->_progress, message->_total, {}});
}

void TestCollector::OnRequestSudo(NeverNull<Target> const& target)
{
    Record({"OnRequestSudo", {}, target.ptr(), {}, 0, 0, {}});
}

void TestCollector::OnPLogWriterError()
{
    Record({"OnPLogWriterError", {}, nullptr, {}, 0, 0, {}});
}

void TestCollector::OnCompressionComplete()
{
    Record({"OnCompressionComplete", {}, nullptr, {}, 0, 0, {}});
}

void TestCollector::OnCancelComplete()
{
    Record({"OnCancelComplete", {}, nullptr, {}, 0, 0, {}});
}

void TestCollector::OnCollectionPeriodComplete()
{
    Record({"OnCollectionPeriodComplete", {}, nullptr, {}, 0, 0, {}});
}

void TestCollector::OnCustomMessage(NeverNull<CustomMsgState> const& state)
{
    // Either the state is processed right here with this collector as its manager, or the base
    // class handles it. Neither way adds an entry.
    if (applicationCustomMessage)
        state->ProcessCustomMsg(NeverNull<TargetManager>(this));
    else
        TargetManager::OnCustomMessage(state);
}

void TestCollector::OnTargetV2GenericCallback(NeverNull<Target> const& target, IString const& eventName,
                                              IString const& payload)
{
    // Kept in a list of its own, so Count does not see these events and onCallback is not called
    // for them.
    published.push_back({target.ptr(), Text(eventName), Text(payload)});
}

void TestCollector::OnWakeUpMessagePump()
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        ++_wakeUps;
    }
    // Set after the count is raised and the lock released, so a thread woken by it reads the new
    // count.
    _wake.Set();
}

} // namespace Qorva::Test
