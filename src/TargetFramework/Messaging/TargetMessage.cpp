#include "TargetFramework/Messaging/TargetMessage.h"

namespace Qorva {

TargetMessage::TargetMessage(NeverNull<Target> const& target) : Message(), _target(target.ptr()) {}

TargetMessage::~TargetMessage() = default;

bool TargetMessage::IsClose() const
{
    return false;
}

} // namespace Qorva
