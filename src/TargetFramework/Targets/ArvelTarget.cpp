/*
 * Carries a chosen archive range to its target: the message keeps start and span, and processing
 * it calls the target's own handler.
 */
#include "TargetFramework/Targets/ArvelTarget.h"

namespace Qorva {

ArvelTarget::ArvelTarget(NeverNull<TargetManager> const& manager, IString const& address)
    : Target(TargetType, manager, address, PollSeconds)
{
}

ArvelTarget::~ArvelTarget() = default;

ArvelArchiveRangeMsg::ArvelArchiveRangeMsg(NeverNull<ArvelTarget> const& target, DateTime const& start,
                                           TimeSpan const& span)
    : Target::CustomTargetMessage(NeverNull<Target>(target.ptr())), _start(start), _span(span)
{
}

void ArvelArchiveRangeMsg::OnProcessCustomMessage(NeverNull<Target> const& target)
{
    // The constructor accepts only an ArvelTarget, so the downcast holds while the message is
    // processed with that same target.
    static_cast<ArvelTarget&>(*target).OnArchiveRangeSelected(_start, _span);
}

} // namespace Qorva
