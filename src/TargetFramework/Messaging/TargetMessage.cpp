/*
 * Runs a job's Process inside Guard; what Guard catches comes to Failed as text, which is logged
 * and then passed to the target. The base answers false to both kind questions, so only the jobs
 * that override them are treated as a fetch or a close.
 */
#include "TargetFramework/Messaging/TargetMessage.h"

#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Framework/Target.h"

namespace Qorva {

TargetMessage::TargetMessage(NeverNull<Target> const& target) : Message(), _target(target.ptr()) {}

TargetMessage::~TargetMessage() = default;

void TargetMessage::Run()
{
    Guard([&] { Process(); });
}

void TargetMessage::Failed(std::string const& text)
{
    String reason(text.c_str());
    XTrace::Error("A job of target {0,s} failed: {1,s}", FormatArgs(_target->GetDisplayName(), reason));
    _target->OnJobFailed(IsFetch(), reason);
}

bool TargetMessage::IsFetch() const
{
    return false;
}

bool TargetMessage::IsClose() const
{
    return false;
}

} // namespace Qorva
