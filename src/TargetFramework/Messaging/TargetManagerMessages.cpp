/*
 * Each message carries what its handler needs from the posting thread to the main thread and there
 * makes one call on the manager it is handed. Both pass false to TargetManagerMsg, so they are not
 * among the kinds dropped while polling stops.
 */
#include "TargetFramework/Messaging/TargetManagerMessages.h"

namespace Qorva {

TargetManager::TargetInventoryCompleteMsg::TargetInventoryCompleteMsg() : TargetManagerMsg(false) {}

void TargetManager::TargetInventoryCompleteMsg::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    manager->OnTargetInventoryComplete();
}

TargetManager::TargetV2GenericCallbackMsg::TargetV2GenericCallbackMsg(NeverNull<Target> const& target,
                                                                     IString const& eventName,
                                                                     IString const& payload)
    : TargetManagerMsg(false), _target(target), _eventName(eventName), _payload(payload)
{
}

void TargetManager::TargetV2GenericCallbackMsg::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    manager->OnTargetV2GenericCallback(_target, _eventName, _payload);
}

} // namespace Qorva
