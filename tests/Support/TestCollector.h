// TestCollector: a target manager standing in for the application - it records every callback
// with the thread it ran on and pumps its queue on the test's thread until a condition holds.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/Threading/AutoResetEvent.h"
#include "Support/Gate.h"
#include "TargetFramework/Framework/TargetManager.h"

namespace Qorva::Test {

// One manager callback as the collector saw it.
struct Callback
{
    // The manager operation: "OnCommunicationError", "OnTargetNotice", "OnCompressionComplete", ...
    std::string kind;
    std::thread::id thread;
    Target* target = nullptr;
    // The error, notice or progress text, the error code or progress step, the progress total.
    std::string text;
    int code = 0;
    int total = 0;
    // What a NewDevice listed.
    std::vector<Device*> devices;
};

class TestCollector : public TargetManager
{
public:
    TestCollector();

    // Pumps on the calling thread, waiting for the wake-up between runs, until `done` holds
    // (checked after each run); false when the deadline passes first. An exception a message
    // throws leaves here.
    bool PumpUntil(std::function<bool()> const& done, std::chrono::milliseconds deadline = DefaultDeadline);
    // Pumps until the collector has recorded `count` callbacks of the kind.
    bool PumpUntilCount(std::string const& kind, int count, std::chrono::milliseconds deadline = DefaultDeadline);

    // The poll clock without its timer thread: the test runs each tick with the time it chooses.
    void StartPollingByHand() { StartPollingWithoutTimer(); }
    void StartPollingByHand(TimeSpan duration) { StartPollingWithDurationWithoutTimer(duration); }
    void Tick(DateTime const& now) { PollTick(now); }

    std::vector<Callback> Callbacks() const;
    std::vector<Callback> Callbacks(std::string const& kind) const;
    int Count(std::string const& kind) const;
    int WakeUps() const;

    // What targets published, in order (pumping thread).
    struct Published
    {
        Target* target;
        std::string eventName;
        std::string payload;
    };
    std::vector<Published> published;

    // Reads a poll result while the message is alive (it is deleted after the call).
    std::function<void(PollResults&)> onPollResults;
    // Runs on the pumping thread right after a callback was recorded (say, to answer it).
    std::function<void(Callback const&)> onCallback;
    // As the application does: OnCustomMessage calls ProcessCustomMsg without a boundary of its own.
    bool applicationCustomMessage = false;

    void OnCommunicationError(NeverNull<CommunicationError> const& message) override;
    void OnTargetNotice(NeverNull<TargetNotice> const& message) override;
    void OnNewDevice(NeverNull<NewDevice> const& message) override;
    void OnDevicePollResultReceived(NeverNull<PollResults> const& message) override;
    void OnAutheticationComplete(NeverNull<AuthenticationComplete> const& message) override;
    void OnProgressUpdate(NeverNull<ProgressUpdate> const& message) override;
    void OnRequestSudo(NeverNull<Target> const& target) override;
    void OnPLogWriterError() override;
    void OnCompressionComplete() override;
    void OnCancelComplete() override;
    void OnCollectionPeriodComplete() override;
    // Recorded as "OnAllTargetsInventoryComplete" (the default throws).
    void OnAllTargetsInventoryComplete() override;
    void OnCustomMessage(NeverNull<CustomMsgState> const& state) override;
    void OnTargetV2GenericCallback(NeverNull<Target> const& target, IString const& eventName,
                                   IString const& payload) override;
    void OnWakeUpMessagePump() override;

private:
    void Record(Callback callback);

    mutable std::mutex _mutex;
    std::vector<Callback> _callbacks;
    int _wakeUps = 0;
    AutoResetEvent _wake;
};

} // namespace Qorva::Test
