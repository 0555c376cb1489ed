// TargetCallback: a message by which a target reports to the application on the main thread,
// and its kinds.
#pragma once

#include <cstdint>

#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/Secret.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"

namespace Qorva {

class Device;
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

// News of a target that goes on as it was (a login redirected, an array not reached on a try
// that is repeated, a disk gone or back): for the user to read, never a failure of the target, so
// a manager tells it from a failure by the callback it arrives at, not by a code.
class TargetNotice : public TargetCallback
{
public:
    TargetNotice(NeverNull<Target> const& target, IString const& text);
    ~TargetNotice() override;

    void OnPostMessage(NeverNull<TargetManager> const& manager) override;

    FixedString _message;
};

// New devices of the target. They stay the target's: the message only borrows them.
class NewDevice : public TargetCallback
{
public:
    // An empty list, which the target fills before posting.
    explicit NewDevice(NeverNull<Target> const& target);
    NewDevice(NeverNull<Target> const& target, NeverNull<Device> const& device);
    ~NewDevice() override;

    void OnPostMessage(NeverNull<TargetManager> const& manager) override;

    SimpleList<Device*> _devices;
};

// The end of the target's authentication and discovery.
class AuthenticationComplete : public TargetCallback
{
public:
    explicit AuthenticationComplete(NeverNull<Target> const& target);
    void OnPostMessage(NeverNull<TargetManager> const& manager) override;
};

// A step of a long authentication (the array targets'); the text is set by the creator.
class ProgressUpdate : public TargetCallback
{
public:
    ProgressUpdate(NeverNull<Target> const& target, int32_t progress, int32_t total);
    ~ProgressUpdate() override;
    void OnPostMessage(NeverNull<TargetManager> const& manager) override;

    FixedString _text;
    int32_t _progress;
    int32_t _total;
};

// The target needs a sudo password; the manager operation receives the target.
class RequestSudoMsg : public TargetCallback
{
public:
    explicit RequestSudoMsg(NeverNull<Target> const& target);
    void OnPostMessage(NeverNull<TargetManager> const& manager) override;
};

// The application's answer to a RequestSudoMsg, sent to the target inside a custom job. The
// password is held masked, also when a plain one is given; a user decrypts a copy for the
// moment it needs the text.
class RequestSudoResponse
{
public:
    RequestSudoResponse(Secret const& password, bool skip);
    virtual ~RequestSudoResponse();

    Secret _password;
    // Go on without sudo (no prompt could be shown).
    bool _skip;
};

// The bits of a target error code: a fatal error, or a connection the target re-establishes.
inline constexpr int32_t TargetErrorFatal = 0x20000000;
inline constexpr int32_t TargetErrorReconnect = 0x40000000;

} // namespace Qorva
