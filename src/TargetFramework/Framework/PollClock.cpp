// The target manager's poll clock.
#include "TargetFramework/Framework/TargetManager.h"

namespace Qorva {

// Nothing starts the poll timer yet, so no tick arrives.
void TargetManager::OnTimerEvent(Timer* timer)
{
    (void)timer;
}

} // namespace Qorva
