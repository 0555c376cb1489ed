// The uploader's causes: what the last request's failure was, and how the owner is told it.
#include "Core/Framework/XTrace.h"
#include "Core/Net/Http/HttpFailure.h"
#include "Core/Net/Http/RedirectTrail.h"
#include "Core/Net/Http/Url.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "WebServices/UploaderWebService.h"

namespace Qorva {

namespace {

StaticString const InvalidCertificate(
    "Connecting to the Brenvale uploading service failed because the server returned an invalid SSL certificate. "
    "Note, Brenvale is not compatible with many HTTPS proxy gateway services. If your network is using an HTTPS "
    "proxy gateway, please save your collected data as a Brenvale ZELVAN file and contact Brenvale Support. Our "
    "support technicians will assist you in importing your ZELVAN file through a secure file sharing service.");

constexpr int SocketErrorInvalidCertificate = 1000;

} // namespace

void UploaderWebService::NoteConnection(Http::WebResult const& result)
{
    _lastConnectFailure = result._connectFailure;
    if (_lastConnectFailure.empty())
        _reached = true;
    _lastError = result._socketErrorCode;
    _lastRefused = IsHttpRefusal(result);
    _lastCause = result._status == 200 ? String() : HttpFailureCause(result);
    // The service moves the upload only by its negotiation's reply: an HTTP redirect is said
    // with where it points and ends the upload, since asking again gets it again.
    if (IsHttpRedirect(result._status)) {
        _lastRefused = true;
        _lastCause = String(FixedString("{0,s}, a redirect the upload service's requests do not follow",
                                        FormatArgs(_lastCause)));
    }
}

void UploaderWebService::EndWhenRefused()
{
    if (!_lastRefused)
        return;
    // No retry mends a refused certificate or a refused collector.
    XTrace::Error("The upload service's answer ends the upload: {0,s}. Will not attempt retry.",
                  FormatArgs(_lastCause));
    _state = -1;
    InternalPostFailure(false);
    if (_lastError == SocketErrorInvalidCertificate)
        InternalPostError(InvalidCertificate, false, 1);
    InternalCloseConnection(UploaderStatusError);
    InternalPostComplete(UploaderStatusError);
}

bool UploaderWebService::EndOnReply(IString const& cause)
{
    _lastCause = cause;
    _lastRefused = false;
    _state = -1;
    InternalPostFailure(false);
    InternalCloseConnection(UploaderStatusError);
    InternalPostComplete(UploaderStatusError);
    return false;
}
void UploaderWebService::InternalPostFailure(bool retrying)
{
    if (_completion >= 0)
        return;
    String const shown = ShownAddress(_baseUrl);
    String const cause = _lastCause.empty() ? String("no reply came") : _lastCause;
    XTrace::Error("The upload service at {0,s} failed: {1,s}", FormatArgs(shown, cause));
    if (ShortOfDescriptors())
        return;
    _callback->OnUploaderWebServiceFailed(shown, cause, retrying);
}

bool UploaderWebService::NeverReached() const
{
    return !_reached && !_lastConnectFailure.empty();
}

void UploaderWebService::InternalPostUnreachable(bool retrying)
{
    if (_completion >= 0)
        return;
    String const shown = ShownAddress(_baseUrl);
    XTrace::Error("The upload service at {0,s} could not be reached: {1,s}", FormatArgs(shown, _lastConnectFailure));
    if (ShortOfDescriptors())
        return;
    _callback->OnUploaderWebServiceUnreachable(shown, _lastConnectFailure, retrying);
}

void UploaderWebService::InternalPostError(IString const& text, bool retrying, int code)
{
    if (_completion >= 0)
        return;
    // Out of descriptors the connection is not what failed, and no retry mends it: the owner
    // names the open-file limit once the upload has ended.
    if (ShortOfDescriptors()) {
        XTrace::Info("Not shown, the process having run short of descriptors: {0,s}", FormatArgs(text));
        return;
    }
    _callback->OnUploaderWebServiceError(text, retrying, code);
}

void UploaderWebService::InternalPostComplete(UploaderWebServiceStatus status)
{
    if (_completion >= 0)
        return;
    _completion = status;
    _callback->OnUploaderWebServiceManifestCompleted(status);
}
} // namespace Qorva
