// The jobs of a target, run on the target thread pool: authentication, fetch, close, inventory,
// generic action and the custom job the application sends.
#pragma once

#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/String.h"
#include "Core/Time/DateTime.h"
#include "TargetFramework/Framework/Target.h"
#include "TargetFramework/Messaging/TargetMessage.h"

namespace Qorva {

class Credentials;
class Json;

// Runs Authenticate with the job's own copy of the credentials, or none.
class Target::AuthMessage : public TargetMessage
{
public:
    AuthMessage(NeverNull<Target> const& target, CanBeNull<Credentials> const& credentials);
    ~AuthMessage() override;
    void Process() override;

private:
    CanBeNullOwner<Credentials> _credentials;
};

// One poll. When fetch jobs of the target pile up, the first to run fetches the newest poll time
// and the others are skipped; one that finds a fetch of its target running ends at once, and the
// running fetch, once done, fetches the newest poll asked for meanwhile (unless the target closes).
class Target::FetchMessage : public TargetMessage
{
public:
    FetchMessage(NeverNull<Target> const& target, int sequence, DateTime const& time);
    void Process() override;
    bool IsFetch() const override;

    int _sequence;
    DateTime _time;

private:
    // The time to fetch with, or false when an earlier job has taken the newest poll already.
    bool TakePollTime(DateTime& time);
};

// Waits for a running fetch (at most the target's close wait), then OnThreadClosing, OnClose and
// TargetManager::TargetClosed. The only job the pool runs once its target is closing.
class Target::CloseMessage : public TargetMessage
{
public:
    explicit CloseMessage(NeverNull<Target> const& target);
    void Process() override;
    bool IsClose() const override;
};

// Runs SaveInventory with the export document (borrowed).
class Target::SaveInventoryMessage : public TargetMessage
{
public:
    SaveInventoryMessage(NeverNull<Target> const& target, NeverNull<Json> const& document);
    void Process() override;

private:
    Json* _document;
};

// Parses its text and runs DoTargetV2GenericAction; FailedValidationException "Invalid JSON in
// DoTargetV2GenericMessage(): {0,s}" for text that is not JSON.
class Target::DoTargetV2GenericMessage : public TargetMessage
{
public:
    DoTargetV2GenericMessage(NeverNull<Target> const& target, IString const& json);
    void Process() override;

private:
    String _json;
};

// Work the application (or a subclass) sends to one target. An Exception from
// OnProcessCustomMessage is logged and, unless the message's error callback handles it, reaches
// the application as a fatal CommunicationError of the target; the worker goes on.
class Target::CustomTargetMessage : public TargetMessage
{
public:
    explicit CustomTargetMessage(NeverNull<Target> const& target);
    ~CustomTargetMessage() override;
    void Process() final;
    virtual void OnProcessCustomMessage(NeverNull<Target> const& target);
};

} // namespace Qorva
