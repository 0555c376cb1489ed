/*
 * Constructors, destructors and the custom message's run step for work queued to the target
 * manager. A CustomMsg takes over its CustomMsgState when built and lends it to the manager when
 * run.
 */
#include "TargetFramework/Messaging/TargetManagerMsg.h"

#include "TargetFramework/Framework/TargetManager.h"
#include "TargetFramework/Messaging/MessageBoundary.h"

namespace Qorva {

TargetManagerMsg::TargetManagerMsg(bool isTargetCallback, task_execution_params const& params)
    : Message(params), _isTargetCallback(isTargetCallback)
{
}

TargetManagerMsg::~TargetManagerMsg() = default;

CustomMsgState::CustomMsgState(task_execution_params const& params) : task_execution_context(params) {}

CustomMsgState::~CustomMsgState() = default;

CustomMsg::CustomMsg(NeverNullTransfer<CustomMsgState> const& state, task_execution_params const& params)
    : TargetManagerMsg(false, params), _customState(state.ptr())
{
}

CustomMsg::~CustomMsg()
{
    // The message owns the state whether or not it ran, so a handler must not delete it or keep a
    // pointer to it.
    delete _customState;
}

void CustomMsg::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    QORVA_FRAME();
    MessageBoundary::Run(*this, MessageBoundary::TargetMessageFailed,
                         [&] { manager->OnCustomMessage(NeverNull<CustomMsgState>(_customState)); });
}

} // namespace Qorva
