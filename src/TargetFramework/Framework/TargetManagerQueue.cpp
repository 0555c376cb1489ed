// The main-thread queue of the target manager: posting, pumping and the drop rule.
#include <memory>

#include "Core/Framework/StackEntry.h"
#include "TargetFramework/Framework/TargetManager.h"
#include "TargetFramework/Messaging/MessageBoundary.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"

namespace Qorva {

bool TargetManager::IsStopping()
{
    StackLock guard(_stateLock);
    return _state == StateStopping || _state == StateStopped;
}

void TargetManager::PostTargetCallback(NeverNullTransfer<TargetManagerMsg> const& message)
{
    TargetManagerMsg* posted = message.ptr();
    // No lock of the manager here: the poster may hold a target's lock, and a tick holding
    // _stateLock waits for the targets. A callback that slips past a stop just beginning is
    // dropped by the pump instead.
    int32_t const state = _state.load();
    if (posted->IsTargetCallback() && (state == StateStopping || state == StateStopped)) {
        delete posted;
        return;
    }
    bool const wake = !_destroying.load(std::memory_order_acquire);
    _messageQueue.AddMessage(NeverNullTransfer<Message>(posted));
    if (wake)
        OnWakeUpMessagePump();
}

void TargetManager::MessagePumpAwake()
{
    QORVA_FRAME();
    NeverNull<TargetManager> self(this);
    for (;;) {
        CanBeNullTransfer<Message> next = _messageQueue.Dequeue();
        if (next.IsNull())
            return;
        // Deleted however the message ends, a throw included.
        std::unique_ptr<TargetManagerMsg> message(static_cast<TargetManagerMsg*>(next.Release()));
        // A callback queued while polling and pumped after StopPolling never reaches the application.
        if (message->IsTargetCallback() && IsStopping())
            continue;
        MessageBoundary::Run(*message, MessageBoundary::ManagerMessageFailed, [&] { message->OnPostMessage(self); });
    }
}

void TargetManager::OnCustomMessage(NeverNull<CustomMsgState> const& state)
{
    QORVA_FRAME();
    MessageBoundary::Run(*state, MessageBoundary::CustomMessageFailed,
                         [&] { state->ProcessCustomMsg(NeverNull<TargetManager>(this)); });
}

} // namespace Qorva
