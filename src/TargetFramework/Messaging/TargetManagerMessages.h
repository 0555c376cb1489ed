// Manager messages a target posts that are not target callbacks: the end of its inventory part
// and a published event. Both run in every manager state.
#pragma once

#include "Core/Strings/String.h"
#include "TargetFramework/Framework/TargetManager.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"

namespace Qorva {

class Target;

// Runs OnTargetInventoryComplete.
class TargetManager::TargetInventoryCompleteMsg : public TargetManagerMsg
{
public:
    TargetInventoryCompleteMsg();
    void OnPostMessage(NeverNull<TargetManager> const& manager) override;
};

// Runs OnTargetV2GenericCallback with copies of the event name and payload.
class TargetManager::TargetV2GenericCallbackMsg : public TargetManagerMsg
{
public:
    TargetV2GenericCallbackMsg(NeverNull<Target> const& target, IString const& eventName, IString const& payload);
    void OnPostMessage(NeverNull<TargetManager> const& manager) override;

    NeverNull<Target> _target;
    String _eventName;
    String _payload;
};

} // namespace Qorva
