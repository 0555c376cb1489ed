#include "TargetFramework/Messaging/PollResults.h"

#include "TargetFramework/Framework/TargetManager.h"

namespace Qorva {

PollResults::PollResults(NeverNull<Target> const& target) : TargetCallback(target) {}

PollResults::~PollResults() = default;

void PollResults::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    manager->OnDevicePollResultReceived(NeverNull<PollResults>(this));
}

} // namespace Qorva
