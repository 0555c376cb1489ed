// TargetManagerMsg: a message run on the main thread by the target manager's pump; CustomMsgState
// and CustomMsg, through which code outside the framework runs its own work there.
#pragma once

#include "Core/Async/Message.h"
#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class TargetManager;

// Posted from any thread with TargetManager::PostTargetCallback, owned by the queue from then on
// and deleted by the pump after OnPostMessage returns (or unrun when it is dropped).
class TargetManagerMsg : public Message
{
public:
    explicit TargetManagerMsg(bool isTargetCallback,
                              task_execution_params const& params = task_execution_params());
    ~TargetManagerMsg() override;

    // Runs the message on the main thread.
    virtual void OnPostMessage(NeverNull<TargetManager> const& manager) = 0;

    // Target callbacks are the kinds the manager drops while it stops polling.
    bool IsTargetCallback() const { return _isTargetCallback; }

private:
    bool _isTargetCallback;
};

// The work of a CustomMsg; subclasses do theirs in ProcessCustomMsg on the main thread.
class CustomMsgState : public task_execution_context
{
public:
    explicit CustomMsgState(task_execution_params const& params = task_execution_params());
    ~CustomMsgState() override;

    virtual void ProcessCustomMsg(NeverNull<TargetManager> const& manager) = 0;
};

// Never dropped: it runs in every manager state.
class CustomMsg : public TargetManagerMsg
{
public:
    explicit CustomMsg(NeverNullTransfer<CustomMsgState> const& state,
                       task_execution_params const& params = task_execution_params());
    ~CustomMsg() override;

    // Calls the manager's OnCustomMessage inside the custom target message boundary.
    void OnPostMessage(NeverNull<TargetManager> const& manager) override;

    CustomMsgState& GetState() const { return *_customState; }

private:
    CustomMsgState* _customState;
};

} // namespace Qorva
