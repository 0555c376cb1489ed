// TargetCallback: a message by which a target reports to the application on the main thread,
// and its kinds.
#pragma once

#include <cstdint>

#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/FixedString.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"

namespace Qorva {

class IString;
class Target;

// Built and filled on one pool thread, then posted and never touched by it again; the manager
// drops it unrun while it stops polling. The target is borrowed (the manager keeps it), and
// what the manager operation receives is valid only during that call.
class TargetCallback : public TargetManagerMsg
{
public:
    explicit TargetCallback(NeverNull<Target> const& target);
    ~TargetCallback() override;

    Target& GetTarget() const { return *_target; }

protected:
    Target* _target;
};

// A failure of the target. The code names the cause, with TargetErrorFatal or
// TargetErrorReconnect set.
class CommunicationError : public TargetCallback
{
public:
    // The text is empty until the creator sets it.
    CommunicationError(NeverNull<Target> const& target, int32_t code);
    CommunicationError(NeverNull<Target> const& target, int32_t code, IString const& text);
    ~CommunicationError() override;

    void OnPostMessage(NeverNull<TargetManager> const& manager) override;

    FixedString _message;
    int32_t _code;
};

// The bits of a target error code: a fatal error, or a connection the target re-establishes.
inline constexpr int32_t TargetErrorFatal = 0x20000000;
inline constexpr int32_t TargetErrorReconnect = 0x40000000;

} // namespace Qorva
