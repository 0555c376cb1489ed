#include "TargetFramework/Messaging/TargetCallback.h"

#include "TargetFramework/Framework/TargetManager.h"

namespace Qorva {

TargetCallback::TargetCallback(NeverNull<Target> const& target) : TargetManagerMsg(true), _target(target.ptr()) {}

TargetCallback::~TargetCallback() = default;

CommunicationError::CommunicationError(NeverNull<Target> const& target, int32_t code)
    : TargetCallback(target), _message(0), _code(code)
{
}

CommunicationError::CommunicationError(NeverNull<Target> const& target, int32_t code, IString const& text)
    : TargetCallback(target), _message(text), _code(code)
{
}

CommunicationError::~CommunicationError() = default;

void CommunicationError::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    manager->OnCommunicationError(NeverNull<CommunicationError>(this));
}

} // namespace Qorva
