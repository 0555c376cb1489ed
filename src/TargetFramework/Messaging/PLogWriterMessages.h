// The performance-log writer's reports to the main thread. They are not target callbacks, so
// the manager delivers them in every state, also after polling has stopped.
#pragma once

#include "TargetFramework/Framework/TargetManager.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"

namespace Qorva {

// Runs OnPLogWriterError.
class TargetManager::PLogWriterErrorMsg : public TargetManagerMsg
{
public:
    PLogWriterErrorMsg();
    void OnPostMessage(NeverNull<TargetManager> const& manager) override;
};

// Runs OnCompressionComplete.
class TargetManager::CompressionCompleteMsg : public TargetManagerMsg
{
public:
    CompressionCompleteMsg();
    void OnPostMessage(NeverNull<TargetManager> const& manager) override;
};

// Runs OnCancelComplete.
class TargetManager::CancelCompleteMsg : public TargetManagerMsg
{
public:
    CancelCompleteMsg();
    void OnPostMessage(NeverNull<TargetManager> const& manager) override;
};

} // namespace Qorva
