// The uploader's session, step by step: negotiation (with its redirects), the session's start and
// its end; and the requests every step sends. A file's steps: UploaderWebServiceFileSteps.cpp.
#include <algorithm>
#include <memory>

#include "Core/Encoding/UrlEncoding.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/FileReadAhead.h"
#include "Core/Json/Json.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/HttpBodyText.h"
#include "Core/Net/Http/RedirectTrail.h"
#include "Core/Net/Http/Url.h"
#include "Core/Net/Sockets/SocketLibrary.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/string_span.h"
#include "Core/Time/DateTime.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "WebServices/UploaderReplies.h"
#include "WebServices/UploaderWebService.h"
#include "WebServices/WebServiceAddress.h"
#include "WebServices/WebServiceSessionAuth.h"

namespace Qorva {

namespace {

// Negotiates the protocol and address with the service, opens and ends the upload session, and
// holds the request helpers that the file steps use too. A step builds a JSON object, the helper
// posts it under _baseUrl, and NoteConnection records the result before the step decides what
// follows. Negotiation must come first, since it settles _baseUrl and _protocol; the session's
// start then yields _sessionId, _fragmentSize and the two fragment buffers that sending files
// depends on. In _state, 0 means the request was answered, a positive number names the step to
// repeat, and -1 means the upload is over.
StaticString const g_postHeader("Content-Type: application/json\r\nAccept: application/json\r\n");

// Compared with _redirectCount, which grows by one for each redirect followed.
constexpr int MaxRedirects = 3;
constexpr int64_t TestFragmentSize = 65536;

// A fragment buffer gets no zeros: reads fill every byte sent, and its pages are first touched
// by them (the spare's on the reader thread, while a fragment is on the wire), not all at once
// before the first fragment.
void ReplaceUnzeroed(Buffer& buffer, int size)
{
    delete[] buffer._data;
    // Without parentheses after the brackets, new leaves the bytes unset. The old contents are
    // gone, so no read may be using the buffer when it is replaced.
    buffer._data = new unsigned char[static_cast<size_t>(size)];
    buffer._size = size;
}

} // namespace

// Worded to follow the address in the failure trace: "The upload service at ... failed: its reply
// was not ...".
StaticString const UploaderUnexpectedReply("its reply was not what the upload service sends");

// Gives null for a member of the wrong type as well as for a missing one, so callers need one
// test: a FragmentMaxSize sent as the string "65536" counts as missing.
Json* UploaderReplyMember(Json& reply, char const* name, int32_t type)
{
    Json* member = reply._children.GetItem(String(name));
    return member != nullptr && member->_type == type ? member : nullptr;
}

// ---------------------------------------------------------------- requests

Http::Session& UploaderWebService::SessionFor(IString const& url)
{
    // The current session is kept as long as ChangePath accepts the new address. The reply bound
    // and rate floor are set once, when a session is made.
    if (!_session || !_session->ChangePath(url, false)) {
        _session = Shared<Http::Session>(new Http::Session(Url(url), StaticState::GetHttp()));
        _session->_disableSni = 0;
        _session->_replyBound = ReplyBound;
        _session->_rateFloor = PaceFloor;
    }
    // Set on every call, so a reused session starts from the JSON timeout; a fragment post changes
    // it afterwards.
    _session->_timeoutSeconds = _jsonTimeoutSeconds;
    return *_session;
}

// The next SessionFor call then builds a new session, as is needed after a change of address.
void UploaderWebService::DropSession()
{
    _session.reset();
}

// Returns the reply only for a 200 whose body is a JSON object, and null for everything else. The
// text in shown replaces the body in the trace; when it is null, the body itself is traced.
CanBeNullTransfer<Json> UploaderWebService::InternalPostRequest(char const* path, Json const& request,
                                                                IString const& shown)
{
    IString const& body = request.ToString();
    XTrace::Info("Post data: {0,s}", FormatArgs(shown.IsNull() ? body : shown));
    Http::Session& session = SessionFor(AddressForPath(_baseUrl, path));
    session._customHeaders = g_postHeader;
    Http::WebResult result;
    // The body arrives in _payloadChain, which is what the parser reads below.
    result._returnAsChain = true;
    session.Post(result, Http::Utf8NetworkBuffer(body), StaticString::EmptyString);
    NoteConnection(result);
    if (result._status == 200) {
        NeverNullTransferable<Json> reply(Json::Parse(result._payloadChain).Release());
        // Valid JSON of another kind, such as a bare list, is turned down too, because the steps
        // look up members by name.
        if (NeverNull<Json>(reply)->_type != Json::TypeObject) {
            XTrace::Error("Parsing JSON error");
            // NoteConnection has just emptied the cause, the status being 200, so the real reason
            // has to be set after it.
            _lastCause = UploaderUnexpectedReply;
            return CanBeNullTransfer<Json>();
        }
        return CanBeNullTransfer<Json>(reply);
    }
    XTrace::Error("Server error response: {0,n} {1,s}", FormatArgs(result._status, ResultBodyForTrace(result)));
    return CanBeNullTransfer<Json>();
}

// For requests where the status says enough: the body is not used, and the caller compares the
// result with 200.
int UploaderWebService::InternalPostRequestNoResponse(char const* path, Json const& request)
{
    IString const& body = request.ToString();
    XTrace::Info("Post data: {0,s}", FormatArgs(body));
    Http::Session& session = SessionFor(AddressForPath(_baseUrl, path));
    session._customHeaders = g_postHeader;
    Http::WebResult result;
    result._bodyUnused = true;
    session.Post(result, Http::Utf8NetworkBuffer(body), StaticString::EmptyString);
    NoteConnection(result);
    // A failure without a payload is not traced here; the callers trace that the request failed.
    if (result._status != 200 && !result._payload.IsNull())
        XTrace::Error("Server error response: {0,n} {1,s}", FormatArgs(result._status, ResultBodyForTrace(result)));
    return result._status;
}

// ---------------------------------------------------------------- steps

bool UploaderWebService::InternalSendNegotiateProtocol()
{
    QORVA_FRAME();
    // One pass for each address: when the reply redirects the upload, _baseUrl has changed and the
    // same question goes to the new service. The loop ends on a failure or on a reply that leaves
    // the address alone.
    for (;;) {
        XTrace::Info("Sending uploader negotiate protocol...");
        NeverNullTransferable<Json> request(Json::GetRootNode().Release());
        NeverNull<Json> root(request);
        // Offers the one version that InternalParseNegotiateProtocolResponse accepts; the two must
        // change together.
        root->AddChildPropertyArray("SupportedProtocols")->AddArrayItemObject()->AddChildPropertyString("version",
                                                                                                       "1.0");
        root->AddChildPropertyString("Client",
                                     FixedString("Uploader Client {0,s}",
                                                 FormatArgs(String(StaticState::Instance()->_version))));
        CanBeNullTransfer<Json> result = InternalPostRequest("/negotiateProtocol", *root, String());
        if (result.IsNull()) {
            XTrace::Error("Uploader negotiate protocol request failed.");
            // Set first, because both branches below may replace it with -1.
            _state = 1;
            if (_lastError == SocketLibrary::NameRefusedCode) {
                // The resolver knows no address of the name: said once, never retried.
                _state = -1;
                InternalPostUnreachable(false);
            } else {
                EndWhenRefused();
            }
            return false;
        }
        std::unique_ptr<Json> reply(result.Release());
        _state = 0;
        // A service reached by redirect thus starts with no failures counted from the address
        // before it.
        ResetRetries();
        bool again = false;
        if (!InternalParseNegotiateProtocolResponse(*reply, again))
            return false;
        if (!again)
            return true;
    }
}

// Three results: false when the upload has ended, true with again set when the negotiation must be
// repeated at a new _baseUrl, and true with again untouched when the session can be started.
bool UploaderWebService::InternalParseNegotiateProtocolResponse(Json& reply, bool& again)
{
    Json* use = UploaderReplyMember(reply, "UseProtocol", Json::TypeString);
    if (use == nullptr) {
        XTrace::Error("NegotiateProtocol response missing UseProtocol field.");
        XTrace::Error(string_span(reply.ToString()));
        return EndOnReply(UploaderUnexpectedReply);
    }
    _protocol = use->_stringValue;
    // An exact text comparison, so "1.1" ends the upload as surely as "2.0" does.
    if (_protocol.Compare("1.0") != 0) {
        XTrace::Error("Unsupported uploader protocol returned by server: {0,s}", FormatArgs(_protocol));
        return EndOnReply(String(FixedString("it offered only protocol {0,s}, which this collector does not speak",
                                             FormatArgs(_protocol))));
    }
    // Optional and only traced, unlike UseProtocol.
    if (Json* server = UploaderReplyMember(reply, "Server", Json::TypeString))
        XTrace::Info("Uploader server: {0,s}", FormatArgs(server->_stringValue));
    Json* redirect = UploaderReplyMember(reply, "RedirectUrl", Json::TypeString);
    // An empty RedirectUrl means the same as none.
    if (redirect == nullptr || redirect->_stringValue.empty())
        return true;
    Url base(_baseUrl);
    Url resolved;
    // A relative RedirectUrl is resolved against the address that sent it.
    resolved.SetFromRelative(base, redirect->_stringValue);
    String const target = BaseForPaths(resolved._address);
    // A service that names its own address is not redirecting; without this test its answer would
    // go through the redirect checks.
    if (SameAddress(_baseUrl, target))
        return true;
    // The session signature and the files never go out without TLS, nor to an address holding
    // credentials that this service takes none of; a chain that comes back is a loop.
    RedirectVerdict const verdict = _redirects.Next(Url(target), redirect->_stringValue, _redirectCount, MaxRedirects);
    if (verdict == RedirectVerdict::Refused) {
        RedirectRefusal const refusal = _redirects.Refusal();
        String const shown = ShownAddress(target);
        if (refusal == RedirectRefusal::Password || refusal == RedirectRefusal::UserName)
            XTrace::Error("Redirect URL holds {0,s}: {1,s}", FormatArgs(UserPartWords(redirect->_stringValue), shown));
        else
            XTrace::Error("Redirect URL is not valid: {0,s}", FormatArgs(shown));
        // This callback is called directly, so the test that no outcome was reported yet, which
        // the InternalPost methods make themselves, has to be made here.
        if (_completion < 0)
            _callback->OnUploaderWebServiceRedirectRefused(shown, refusal);
        // Comes after the callback, because it sets _completion and so silences later reports.
        InternalPostComplete(UploaderStatusError);
        _state = -1;
        return false;
    }
    if (verdict != RedirectVerdict::Follow) {
        if (verdict == RedirectVerdict::TooMany)
            XTrace::Error("Too many redirects.  Cancelling uploader web service connection.");
        else
            XTrace::Error("Redirect loop back to {0,s}.  Cancelling uploader web service connection.",
                          FormatArgs(ShownRedirectTarget(target)));
        return EndOnReply(
            RedirectNotFollowedCause(verdict, ShownRedirectTarget(target), RedirectRefusal::None, MaxRedirects));
    }
    ++_redirectCount;
    // The old session belongs to the address being left.
    DropSession();
    XTrace::Info("Redirecting to {0,s}", FormatArgs(ShownAddress(target)));
    // Must run before _baseUrl changes, or the target would be reported as the origin too.
    if (_completion < 0)
        _callback->OnUploaderWebServiceRedirected(ShownAddress(_baseUrl), ShownRedirectTarget(target));
    _baseUrl = target;
    again = true;
    return true;
}

// Each try builds the request anew, with the current time and a signature made for it. A good
// reply provides the session id and the fragment size, and the buffers are then made to that size.
bool UploaderWebService::InternalEstablishSession()
{
    QORVA_FRAME();
    XTrace::Info("Uploader establishing session...");
    WebServiceSessionAuth auth;
    auth.Protocol = _protocol;
    // Without a meta tag the request still goes out, with CollectorId and Signature as
    // WebServiceSessionAuth starts them.
    if (_metaTag)
        auth.CollectorId = _metaTag->CollectorId;
    DateTime now = DateTime::UtcNow();
    auth.SetTimestamp(now);
    // Signing comes last: the method gets only the certificate, so whatever else it signs must
    // already be in auth.
    if (_metaTag)
        auth.GenerateSignature(_metaTag->_clientCertificate);

    // Used twice, for the request and for its traced copy, so that the two differ in nothing but
    // the signature.
    auto build = [&](IString const& signature) {
        NeverNullTransferable<Json> request(Json::GetRootNode().Release());
        NeverNull<Json> root(request);
        root->AddChildPropertyString("Protocol", auth.Protocol);
        root->AddChildPropertyString("Timestamp", auth.Timestamp);
        root->AddChildPropertyString("CollectorId", auth.CollectorId);
        root->AddChildPropertyString("Signature", signature);
        root->AddChildPropertyString("ProjectType", ZelvanManifest::AssetTypeToString(_manifest->_assetType));
        root->AddChildPropertyInt("NumberOfFiles", _manifest->_files.Count());
        root->AddChildPropertyInt("TotalSizeOfFiles", _totalSize);
        root->AddChildPropertyInt("Duration", 0);
        root->AddChildPropertyString("ProjectName", _projectName);
        return std::unique_ptr<Json>(request.Release());
    };
    std::unique_ptr<Json> request = build(auth.Signature);
    // The trace is handed out: it shows the signature's length only.
    std::unique_ptr<Json> shown =
        build(FixedString("({0,n} characters)", FormatArgs(auth.Signature.GetLength())));
    CanBeNullTransfer<Json> result = InternalPostRequest("/startUploadSession", *request, shown->ToString());
    if (result.IsNull()) {
        ++_retryCount;
        _state = 2;
        XTrace::Error("Uploader start session request failed.");
        EndWhenRefused();
        return false;
    }
    std::unique_ptr<Json> reply(result.Release());
    _state = 0;
    ResetRetries();
    // The exact fault goes to the trace, while the owner is told the general cause. EndOnReply
    // returns false, so a caller can return this result directly.
    auto fail = [this](char const* error) {
        XTrace::Error(error);
        return EndOnReply(UploaderUnexpectedReply);
    };
    Json* session = UploaderReplyMember(*reply, "Session", Json::TypeString);
    if (session == nullptr)
        return fail("Uploader web service Start Upload Session response missing Session field..");
    // From here on InternalCloseConnection has a session to end, so a bad FragmentMaxSize below
    // still sends the service its end request.
    _sessionId = session->_stringValue;
    UrlEncoding::UrlEncode(_sessionId, _sessionIdEncoded);
    Json* size = UploaderReplyMember(*reply, "FragmentMaxSize", Json::TypeInteger);
    if (size == nullptr)
        return fail("Uploader web service Start Upload Session response missing FragmentMaxSize field..");
    // Zero would leave nothing to read into, and a negative size would become a huge one when the
    // buffers are allocated.
    if (size->_intValue <= 0) {
        XTrace::Error("Invalid max fragment size of {0,n64}", FormatArgs(static_cast<long long>(size->_intValue)));
        return EndOnReply(UploaderUnexpectedReply);
    }
    _fragmentSize = size->_intValue;
    if (StaticState::IsTestFlagSet(String("VX-1000"))) {
        XTrace::Info("VX-1000 Test enabled.  Setting fragment size to 64 KB");
        _fragmentSize = TestFragmentSize;
    }
    // A grant of 50000000 becomes 10485760, while one of 65536 stays. The cap also keeps the size
    // within an int, which the casts below rely on.
    _fragmentSize = std::min(_fragmentSize, MaxFragmentSize);
    // A read still running would write into the spare buffer after it was freed.
    _readAhead.Finish();
    // Both buffers get the same size because ReadFragment swaps them after each read ahead.
    ReplaceUnzeroed(_fragmentBuffer, static_cast<int>(_fragmentSize));
    ReplaceUnzeroed(_nextFragment, static_cast<int>(_fragmentSize));
    XTrace::Info("Uploader fragment size: {0,n64}", FormatArgs(static_cast<long long>(_fragmentSize)));
    XTrace::Info("Session established.");
    return true;
}

// Tells the service that the session is over, if one was started, then drops the connection. It
// does not report the outcome; callers do that with InternalPostComplete.
void UploaderWebService::InternalCloseConnection(UploaderWebServiceStatus status)
{
    QORVA_FRAME();
    XTrace::Info("Closing Uploader Web Service connection...");
    if (_session && !_sessionId.empty()) {
        static char const* const names[] = {"UploadStatus: Success", "UploadStatus: Error",
                                            "UploadStatus: User Cancelled"};
        // The clamp only keeps the index inside the table: a status of 5 would be traced as
        // cancelled but sent as 5.
        XTrace::Info(names[std::clamp(status, 0, 2)]);
        XTrace::Info("Posting EndUploaderSession...");
        NeverNullTransferable<Json> request(Json::GetRootNode().Release());
        NeverNull<Json> root(request);
        root->AddChildPropertyString("Session", _sessionId);
        root->AddChildPropertyInt("UploadStatus", status);
        // This request overwrites _lastCause and _lastRefused through NoteConnection, which is why
        // callers report their failure before closing.
        int const code = InternalPostRequestNoResponse("/endUploadSession", *root);
        if (code == 200)
            XTrace::Info("Ending session succeeded.");
        else
            XTrace::Error("Failed to end session.  HTTP status: {0,n}", FormatArgs(code));
        // Cleared whether or not the service accepted the request, so a second call does not post
        // the end again.
        _sessionId = String("");
    }
    DropSession();
    // Set even when there was no session to end or the request for it failed.
    _exitLoop = true;
}

} // namespace Qorva
