/*
 * Turns each report of the performance-log writer into one call on the manager, made when the pump
 * runs the message.
 */
#include "TargetFramework/Messaging/PLogWriterMessages.h"

namespace Qorva {

// With false, neither PostTargetCallback nor the pump drops the message while the manager is
// stopping.
TargetManager::PLogWriterErrorMsg::PLogWriterErrorMsg() : TargetManagerMsg(false) {}

void TargetManager::PLogWriterErrorMsg::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    manager->OnPLogWriterError();
}

TargetManager::CompressionCompleteMsg::CompressionCompleteMsg() : TargetManagerMsg(false) {}

void TargetManager::CompressionCompleteMsg::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    manager->OnCompressionComplete();
}

TargetManager::CancelCompleteMsg::CancelCompleteMsg() : TargetManagerMsg(false) {}

void TargetManager::CancelCompleteMsg::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    manager->OnCancelComplete();
}

} // namespace Qorva
