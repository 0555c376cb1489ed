/*
 * Builds the reports of a target and delivers each by calling the matching manager operation from
 * OnPostMessage. A pool thread creates and posts them, and the main-thread pump runs and then
 * deletes them. RequestSudoResponse goes the other way, carrying the application's answer, and is
 * no queued message itself.
 */
#include "TargetFramework/Messaging/TargetCallback.h"

#include "TargetFramework/Framework/TargetManager.h"

namespace Qorva {

// True lets PostTargetCallback and the pump drop these messages once the manager is stopping.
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
    // The pump deletes this message after the call, so a handler that needs the text or code later
    // must copy it.
    manager->OnCommunicationError(NeverNull<CommunicationError>(this));
}

TargetNotice::TargetNotice(NeverNull<Target> const& target, IString const& text)
    : TargetCallback(target), _message(text)
{
}

TargetNotice::~TargetNotice() = default;

void TargetNotice::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    manager->OnTargetNotice(NeverNull<TargetNotice>(this));
}

NewDevice::NewDevice(NeverNull<Target> const& target) : TargetCallback(target) {}

NewDevice::NewDevice(NeverNull<Target> const& target, NeverNull<Device> const& device) : TargetCallback(target)
{
    // Only the pointer is stored, and deleting the message leaves the device alone.
    _devices.Add(device.ptr());
}

NewDevice::~NewDevice() = default;

void NewDevice::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    manager->OnNewDevice(NeverNull<NewDevice>(this));
}

AuthenticationComplete::AuthenticationComplete(NeverNull<Target> const& target) : TargetCallback(target) {}

void AuthenticationComplete::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    manager->OnAutheticationComplete(NeverNull<AuthenticationComplete>(this));
}

// Both numbers are kept as given, so a handler that divides by the total has to allow for 0.
ProgressUpdate::ProgressUpdate(NeverNull<Target> const& target, int32_t progress, int32_t total)
    : TargetCallback(target), _text(0), _progress(progress), _total(total)
{
}

ProgressUpdate::~ProgressUpdate() = default;

void ProgressUpdate::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    manager->OnProgressUpdate(NeverNull<ProgressUpdate>(this));
}

RequestSudoMsg::RequestSudoMsg(NeverNull<Target> const& target) : TargetCallback(target) {}

void RequestSudoMsg::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    // Passes the target and not the message: the target outlives this call, so the answer can be
    // sent to it later.
    manager->OnRequestSudo(NeverNull<Target>(_target));
}

RequestSudoResponse::RequestSudoResponse(Secret const& password, bool skip) : _password(password), _skip(skip)
{
    // Masked before the constructor returns, so a password given in plain text does not stay
    // readable in the response while it waits to be used.
    _password.EncryptAndClearPlainText();
}

RequestSudoResponse::~RequestSudoResponse() = default;

} // namespace Qorva
