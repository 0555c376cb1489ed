/*
 * Gives data objects access to the process-wide state through a single null check in
 * RequireStaticState.
 */
#include "TargetFramework/DataObjects/SharedStateAccess.h"

#include "Core/Framework/Checks.h"

namespace Qorva {

Shared<StaticState> RequireStaticState()
{
    Shared<StaticState> staticState = StaticState::Live();
    QORVA_CHECK_PTR(staticState);
    return staticState;
}

uint32_t TakeNextId()
{
    // Called only for its check, since GetNextId is static and needs no instance.
    RequireStaticState();
    return StaticState::GetNextId();
}

bool IsAnonymousMode()
{
    return RequireStaticState()->_anonymous;
}

} // namespace Qorva
