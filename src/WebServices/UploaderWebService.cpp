#include "WebServices/UploaderWebService.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "Core/Async/Message.h"
#include "Core/Encoding/UrlEncoding.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/FileReadAhead.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/Json/Json.h"
#include "Core/Net/Http/HttpFailure.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/HttpBodyText.h"
#include "Core/Net/Http/Url.h"
#include "Core/Net/Sockets/SocketLibrary.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/string_span.h"
#include "Core/Time/DateTime.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "WebServices/WebServiceAddress.h"
#include "WebServices/WebServiceSessionAuth.h"

namespace Qorva {

namespace {

StaticString const g_postHeader("Content-Type: application/json\r\nAccept: application/json\r\n");
StaticString const g_postBinaryHeader("Content-Type: application/octet-stream\r\nAccept: application/json\r\n");
StaticString const g_fileId("FileId");

// A reply of status 200 that is not what the service sends.
StaticString const UnexpectedReply("its reply was not what the upload service sends");
StaticString const InvalidCertificate(
    "Connecting to the Brenvale uploading service failed because the server returned an invalid SSL certificate. "
    "Note, Brenvale is not compatible with many HTTPS proxy gateway services. If your network is using an HTTPS "
    "proxy gateway, please save your collected data as a Brenvale ZELVAN file and contact Brenvale Support. Our "
    "support technicians will assist you in importing your ZELVAN file through a secure file sharing service.");

constexpr int SocketErrorInvalidCertificate = 1000;
constexpr int JsonTimeoutSeconds = 30;
constexpr int FragmentTimeoutSeconds = 500;
constexpr int MaxRedirects = 3;
constexpr int MaxNegotiationRetries = 6;
constexpr int MaxStepRetries = 50;
constexpr int64_t TestFragmentSize = 65536;

// A member of the reply of the wanted type; a member of another type counts as missing.
Json* Member(Json& reply, char const* name, int32_t type)
{
    Json* member = reply._children.GetItem(String(name));
    return member != nullptr && member->_type == type ? member : nullptr;
}

// A fragment buffer gets no zeros: reads fill every byte sent, and its pages are first touched
// by them (the spare's on the reader thread, while a fragment is on the wire), not all at once
// before the first fragment.
void ReplaceUnzeroed(Buffer& buffer, int size)
{
    delete[] buffer._data;
    buffer._data = new unsigned char[static_cast<size_t>(size)];
    buffer._size = size;
}

// The entry's source could not be opened or read whole: the entry and the manifest say so.
void NoteUnreadable(ZelvanManifest& manifest, ZelvanManifest::ManifestFile& entry, char const* step,
                    std::string const& cause)
{
    entry.NoteUnreadableSource(step, cause);
    if (manifest._unreadableSource.empty())
        manifest._unreadableSource = entry.SourceFailure();
}

} // namespace

class UploaderWebService::UploaderWebServiceMsg : public Message
{
public:
    explicit UploaderWebServiceMsg(UploaderWebService& uploader) : _uploader(uploader) {}
    virtual void Process() = 0;

protected:
    UploaderWebService& _uploader;
};

class UploaderWebService::CloseConnectionMsg : public UploaderWebService::UploaderWebServiceMsg
{
public:
    CloseConnectionMsg(UploaderWebService& uploader, UploaderWebServiceStatus status)
        : UploaderWebServiceMsg(uploader), _status(status)
    {
    }
    void Process() override { _uploader.InternalCloseConnection(_status); }

private:
    UploaderWebServiceStatus _status;
};

// ---------------------------------------------------------------- owner side

UploaderWebService::UploaderWebService(NeverNull<UploaderWebServiceCallback> const& callback,
                                       NeverNull<ZelvanManifest> const& manifest, IString const& projectName)
    : _callback(callback.ptr()), _exitLoop(false), _closed(false), _paused(false), _manifest(manifest.ptr()),
      _metaTag(StaticState::GetMetaTag()), _state(0), _retryCount(0), _redirectCount(0), _fragmentSize(0),
      _fileIndex(0), _openFile(nullptr), _sequence(0), _bytesInBuffer(0), _fileBytesSent(0),
      _projectName(projectName), _stop(false), _cancelPreparation(false), _totalSent(0), _totalSize(0),
      _completion(-1), _lastError(0), _reached(false), _lastRefused(false), _backoff(0), _backoffScale(1.0),
      _jsonTimeoutSeconds(JsonTimeoutSeconds), _fragmentTimeoutSeconds(FragmentTimeoutSeconds),
      _shortagesBefore(DescriptorShortages()), _closeWaited(false)
{
    QORVA_FRAME();
    String url(_metaTag ? _metaTag->UploaderWebSeriviceUrl : String(""));
    if (url.EndsWith(String("/")))
        url = String(std::string(url.GetPtr(), static_cast<size_t>(url.GetLength() - 1)));
    _baseUrl = url;
    XTrace::Info("Uploader API: {0,s}", FormatArgs(ShownAddress(_baseUrl)));
    String scale = StaticState::GetTestFlagValue(String("UploaderBackoffScale"));
    if (!scale.empty())
        _backoffScale = std::max(0.0, std::atof(scale.GetPtr()));
    String replySeconds = StaticState::GetTestFlagValue(String("UploaderReplySeconds"));
    if (!replySeconds.empty()) {
        _jsonTimeoutSeconds = std::max(1, std::atoi(replySeconds.GetPtr()));
        _fragmentTimeoutSeconds = _jsonTimeoutSeconds;
    }
    Start();
}

UploaderWebService::~UploaderWebService()
{
    CloseConnection(UploaderStatusError);
}

void UploaderWebService::CloseConnection(UploaderWebServiceStatus status)
{
    // The worker marks the upload closed itself when it ends early, and may still be on its way
    // out then: only a second close by the owner returns at once, so the worker is always waited
    // for before the object goes.
    if (_closeWaited)
        return;
    _closeWaited = true;
    // Stop goes first: a worker that takes the close message at once must already see it when
    // it decides on the cancelled outcome.
    _stop.store(true, std::memory_order_release);
    _cancelPreparation = true;
    _queue.AddMessage(NeverNullTransfer<Message>(new CloseConnectionMsg(*this, status)));
    _workEvent.Set();
    _exitedEvent.Wait();
    Join();
    _closed.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------- worker

void UploaderWebService::DoWork()
{
    QORVA_FRAME();
    InternalSendManifest();
    if (_closed.load(std::memory_order_acquire)) {
        XTrace::Info("Uploader Web Service exiting thread loop.");
        _exitedEvent.Set();
        return;
    }
    while (!_exitLoop) {
        CanBeNullTransfer<Message> next = _queue.Dequeue();
        if (!next.IsNull()) {
            std::unique_ptr<Message> message(next.Release());
            static_cast<UploaderWebServiceMsg*>(message.get())->Process();
            continue;
        }
        if (InternalDoOperations())
            continue;
        if (_state == 0) {
            _workEvent.Wait();
            continue;
        }
        _backoff = std::min(_backoff + 5, 20);
        _workEvent.WaitMs(static_cast<unsigned>(_backoff * 1000 * _backoffScale));
    }
    XTrace::Info("Uploader Web Service exiting thread loop.");
    if (_stop.load(std::memory_order_acquire))
        InternalPostComplete(UploaderStatusUserCancelled);
    _exitedEvent.Set();
}

void UploaderWebService::InternalSendManifest()
{
    // The service signs the collector in by its signature and takes no password: credentials in
    // its address are neither sent nor dropped silently, and nothing goes to that host.
    UserPartReading const reading = ReadUserPart(_baseUrl);
    AddressFault const fault = ServiceFaultBeforeUse(_baseUrl);
    if (reading == UserPartReading::UserName || reading == UserPartReading::Password) {
        XTrace::Error("The upload service's address {0,s} holds {1,s}, which the service takes none of: nothing is "
                      "sent.",
                      FormatArgs(ShownAddress(_baseUrl), UserPartWords(_baseUrl)));
    } else if (fault != AddressFault::None) {
        // Never tried as another address, nor retried as one that was not reached.
        XTrace::Error("The upload service's address {0,s} cannot be used: {1,s}; nothing is sent.",
                      FormatArgs(ShownAddress(_baseUrl), AddressFaultWords(fault)));
    }
    if (reading == UserPartReading::UserName || reading == UserPartReading::Password || fault != AddressFault::None) {
        InternalPostComplete(UploaderStatusError);
        _state = -1;
        _closed.store(true, std::memory_order_release);
        return;
    }
    // The manifest goes out as JSON: a name that is not UTF-8 would reach the service unreadable.
    if (!_manifest->RefuseNonUtf8Names().empty()) {
        InternalPostComplete(UploaderStatusError);
        _state = -1;
        _closed.store(true, std::memory_order_release);
        return;
    }
    if (!_manifest->PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(_callback), &_cancelPreparation)) {
        if (_stop.load(std::memory_order_acquire)) {
            InternalPostComplete(UploaderStatusUserCancelled);
        } else {
            XTrace::Error("Failed to preprocess manifest files for uploading.");
            // A collected file that cannot be read is no connection lost: the application names it.
            if (_manifest->_unreadableSource.empty())
                InternalPostError(StaticString("Lost connection with the web service"), false, 0);
            InternalPostComplete(UploaderStatusError);
            _state = -1;
        }
        _closed.store(true, std::memory_order_release);
        return;
    }
    _totalSent = 0;
    _totalSize = _manifest->_uploadTotal;
    _state = 1;
    if (!InternalSendNegotiateProtocol()) {
        if (_state == -1) {
            InternalCloseConnection(UploaderStatusError);
            InternalPostComplete(UploaderStatusError);
        } else if (ShortOfDescriptors()) {
            GiveUp();
        } else {
            SayRetry();
        }
        return;
    }
    _state = 2;
    ResetRetries();
    if (InternalEstablishSession()) {
        _state = 3;
        ResetRetries();
    } else if (_state != -1) {
        SayRetry();
    }
}

bool UploaderWebService::FailOnSource()
{
    // A collected file that cannot be read is no connection lost and no retry mends it: no
    // error text of the service is reported, the outcome carries the file and the cause
    // (_unreadableSource), which the owner shows.
    XTrace::Error("Uploading stopped: the collected file {0,s}.", FormatArgs(String(_manifest->_unreadableSource)));
    InternalPostComplete(UploaderStatusError);
    _state = -1;
    return false;
}

void UploaderWebService::ResetRetries()
{
    _retryCount = 0;
    _backoff = 0;
}

bool UploaderWebService::InternalDoOperations()
{
    if (_state == -1)
        return false;
    if (_state == 1) {
        if (InternalSendNegotiateProtocol()) {
            ResetRetries();
            _state = 2;
            return true;
        }
        if (_state == -1) {
            InternalCloseConnection(UploaderStatusError);
            InternalPostComplete(UploaderStatusError);
            return true;
        }
        return FailStep(MaxNegotiationRetries);
    }
    if (_state == 2) {
        if (InternalEstablishSession()) {
            ResetRetries();
            _state = 3;
            return true;
        }
        return _state == -1 ? false : FailStep(MaxStepRetries);
    }
    if (_stop.load(std::memory_order_acquire))
        return true;
    for (;;) {
        if (_fileIndex >= _manifest->_files.Count()) {
            _state = 0;
            XTrace::Info("No more files in manifest to post.  Closing session and connection...");
            InternalCloseConnection(UploaderStatusSuccess);
            InternalPostComplete(UploaderStatusSuccess);
            return true;
        }
        ZelvanManifest::ManifestFile* entry = _manifest->_files[_fileIndex];
        if (_state == 3 && entry->_length <= 0) {
            XTrace::Error("File is zero length.  skipping this file: {0,s}", FormatArgs(entry->_storedName));
            ++_fileIndex;
            continue;
        }
        break;
    }
    bool done = false;
    if (_state == 3) {
        done = InternalPrepareToSendFile();
        if (done) {
            _state = 4;
            ResetRetries();
        }
    } else if (_state == 4) {
        done = InternalUploadFileFragment();
    } else if (_state == 5) {
        done = InternalFileUploadComplete();
    }
    if (done)
        return true;
    return _state == -1 ? false : FailStep(MaxStepRetries);
}

bool UploaderWebService::FailStep(int limit)
{
    if (++_retryCount <= limit && !ShortOfDescriptors()) {
        SayRetry();
        return false;
    }
    GiveUp();
    return true;
}

bool UploaderWebService::ShortOfDescriptors() const
{
    return DescriptorShortages() > _shortagesBefore;
}

void UploaderWebService::GiveUp()
{
    if (ShortOfDescriptors())
        XTrace::Error("The upload stopped: the process ran short of descriptors.");
    else
        XTrace::Error("Reached max retry limit.");
    _state = -1;
    if (NeverReached())
        InternalPostUnreachable(false);
    else
        InternalPostFailure(false);
    InternalCloseConnection(UploaderStatusError);
    InternalPostComplete(UploaderStatusError);
}

// ---------------------------------------------------------------- requests

Http::Session& UploaderWebService::SessionFor(IString const& url)
{
    if (!_session || !_session->ChangePath(url, false)) {
        _session = Shared<Http::Session>(new Http::Session(Url(url), StaticState::GetHttp()));
        _session->_disableSni = 0;
    }
    _session->_timeoutSeconds = _jsonTimeoutSeconds;
    return *_session;
}

void UploaderWebService::DropSession()
{
    _session.reset();
}

CanBeNullTransfer<Json> UploaderWebService::InternalPostRequest(char const* path, Json const& request,
                                                                IString const& shown)
{
    IString const& body = request.ToString();
    XTrace::Info("Post data: {0,s}", FormatArgs(shown.IsNull() ? body : shown));
    Http::Session& session = SessionFor(String(string_span(_baseUrl).std_str() + path));
    session._customHeaders = g_postHeader;
    Http::WebResult result;
    result._returnAsChain = true;
    session.Post(result, Http::Utf8NetworkBuffer(body), StaticString::EmptyString);
    NoteConnection(result);
    if (result._status == 200) {
        NeverNullTransferable<Json> reply(Json::Parse(result._payloadChain).Release());
        if (NeverNull<Json>(reply)->_type != Json::TypeObject) {
            XTrace::Error("Parsing JSON error");
            _lastCause = UnexpectedReply;
            return CanBeNullTransfer<Json>();
        }
        return CanBeNullTransfer<Json>(reply);
    }
    XTrace::Error("Server error response: {0,n} {1,s}", FormatArgs(result._status, ResultBodyForTrace(result)));
    return CanBeNullTransfer<Json>();
}

int UploaderWebService::InternalPostRequestNoResponse(char const* path, Json const& request)
{
    IString const& body = request.ToString();
    XTrace::Info("Post data: {0,s}", FormatArgs(body));
    Http::Session& session = SessionFor(String(string_span(_baseUrl).std_str() + path));
    session._customHeaders = g_postHeader;
    Http::WebResult result;
    result._bodyUnused = true;
    session.Post(result, Http::Utf8NetworkBuffer(body), StaticString::EmptyString);
    NoteConnection(result);
    if (result._status != 200 && !result._payload.IsNull())
        XTrace::Error("Server error response: {0,n} {1,s}", FormatArgs(result._status, ResultBodyForTrace(result)));
    return result._status;
}

void UploaderWebService::NoteConnection(Http::WebResult const& result)
{
    _lastConnectFailure = result._connectFailure;
    if (_lastConnectFailure.empty())
        _reached = true;
    _lastError = result._socketErrorCode;
    _lastRefused = IsHttpRefusal(result);
    _lastCause = result._status == 200 ? String() : HttpFailureCause(result);
}

void UploaderWebService::EndWhenRefused()
{
    if (!_lastRefused)
        return;
    // No retry mends a refused certificate or a refused collector.
    XTrace::Error("The upload service refused the collector: {0,s}. Will not attempt retry.", FormatArgs(_lastCause));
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

void UploaderWebService::SayRetry()
{
    if (NeverReached())
        InternalPostUnreachable(true);
    else
        InternalPostFailure(true);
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
    if (retrying && _unreachableSaid == _lastConnectFailure)
        return;
    _unreachableSaid = _lastConnectFailure;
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

// ---------------------------------------------------------------- steps

bool UploaderWebService::InternalSendNegotiateProtocol()
{
    QORVA_FRAME();
    for (;;) {
        XTrace::Info("Sending uploader negotiate protocol...");
        NeverNullTransferable<Json> request(Json::GetRootNode().Release());
        NeverNull<Json> root(request);
        root->AddChildPropertyArray("SupportedProtocols")->AddArrayItemObject()->AddChildPropertyString("version",
                                                                                                       "1.0");
        root->AddChildPropertyString("Client",
                                     FixedString("Uploader Client {0,s}",
                                                 FormatArgs(String(StaticState::Instance()->_version))));
        CanBeNullTransfer<Json> result = InternalPostRequest("/negotiateProtocol", *root, String());
        if (result.IsNull()) {
            XTrace::Error("Uploader negotiate protocol request failed.");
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
        ResetRetries();
        bool again = false;
        if (!InternalParseNegotiateProtocolResponse(*reply, again))
            return false;
        if (!again)
            return true;
    }
}

bool UploaderWebService::InternalParseNegotiateProtocolResponse(Json& reply, bool& again)
{
    Json* use = Member(reply, "UseProtocol", Json::TypeString);
    if (use == nullptr) {
        XTrace::Error("NegotiateProtocol response missing UseProtocol field.");
        XTrace::Error(string_span(reply.ToString()));
        return EndOnReply(UnexpectedReply);
    }
    _protocol = use->_stringValue;
    if (_protocol.Compare("1.0") != 0) {
        XTrace::Error("Unsupported uploader protocol returned by server: {0,s}", FormatArgs(_protocol));
        return EndOnReply(String(FixedString("it offered only protocol {0,s}, which this collector does not speak",
                                             FormatArgs(_protocol))));
    }
    if (Json* server = Member(reply, "Server", Json::TypeString))
        XTrace::Info("Uploader server: {0,s}", FormatArgs(server->_stringValue));
    Json* redirect = Member(reply, "RedirectUrl", Json::TypeString);
    if (redirect == nullptr || redirect->_stringValue.empty())
        return true;
    Url base(_baseUrl);
    Url resolved;
    resolved.SetFromRelative(base, redirect->_stringValue);
    String target = AddressText(resolved, redirect->_stringValue);
    if (SameAddress(_baseUrl, target))
        return true;
    // The session signature and the files never go out without TLS, nor to an address holding
    // credentials that this service takes none of.
    RedirectRefusal const refusal = RefuseRedirect(resolved, redirect->_stringValue);
    if (refusal != RedirectRefusal::None) {
        String const shown = ShownAddress(redirect->_stringValue);
        if (refusal == RedirectRefusal::Password || refusal == RedirectRefusal::UserName)
            XTrace::Error("Redirect URL holds {0,s}: {1,s}", FormatArgs(UserPartWords(redirect->_stringValue), shown));
        else
            XTrace::Error("Redirect URL is not valid: {0,s}", FormatArgs(shown));
        if (_completion < 0)
            _callback->OnUploaderWebServiceRedirectRefused(shown, refusal);
        InternalPostComplete(UploaderStatusError);
        _state = -1;
        return false;
    }
    if (++_redirectCount > MaxRedirects) {
        XTrace::Error("Too many redirects.  Cancelling uploader web service connection.");
        return EndOnReply(String(FixedString("it redirected the collector more than {0,n} times",
                                             FormatArgs(MaxRedirects))));
    }
    DropSession();
    _baseUrl = target;
    XTrace::Info("Redirecting to {0,s}", FormatArgs(ShownAddress(_baseUrl)));
    again = true;
    return true;
}

bool UploaderWebService::InternalEstablishSession()
{
    QORVA_FRAME();
    XTrace::Info("Uploader establishing session...");
    WebServiceSessionAuth auth;
    auth.Protocol = _protocol;
    if (_metaTag)
        auth.CollectorId = _metaTag->CollectorId;
    DateTime now = DateTime::UtcNow();
    auth.SetTimestamp(now);
    if (_metaTag)
        auth.GenerateSignature(_metaTag->_clientCertificate);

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
    auto fail = [this](char const* error) {
        XTrace::Error(error);
        return EndOnReply(UnexpectedReply);
    };
    Json* session = Member(*reply, "Session", Json::TypeString);
    if (session == nullptr)
        return fail("Uploader web service Start Upload Session response missing Session field..");
    _sessionId = session->_stringValue;
    UrlEncoding::UrlEncode(_sessionId, _sessionIdEncoded);
    Json* size = Member(*reply, "FragmentMaxSize", Json::TypeInteger);
    if (size == nullptr)
        return fail("Uploader web service Start Upload Session response missing FragmentMaxSize field..");
    if (size->_intValue <= 0) {
        XTrace::Error("Invalid max fragment size of {0,n64}", FormatArgs(static_cast<long long>(size->_intValue)));
        return EndOnReply(UnexpectedReply);
    }
    _fragmentSize = size->_intValue;
    if (StaticState::IsTestFlagSet(String("VX-1000"))) {
        XTrace::Info("VX-1000 Test enabled.  Setting fragment size to 64 KB");
        _fragmentSize = TestFragmentSize;
    }
    _fragmentSize = std::min(_fragmentSize, MaxFragmentSize);
    _readAhead.Finish();
    ReplaceUnzeroed(_fragmentBuffer, static_cast<int>(_fragmentSize));
    ReplaceUnzeroed(_nextFragment, static_cast<int>(_fragmentSize));
    XTrace::Info("Uploader fragment size: {0,n64}", FormatArgs(static_cast<long long>(_fragmentSize)));
    XTrace::Info("Session established.");
    return true;
}

bool UploaderWebService::InternalPrepareToSendFile()
{
    QORVA_FRAME();
    ZelvanManifest::ManifestFile* entry = _manifest->_files[_fileIndex];
    XTrace::Info("Preparing to send file {0,s}...", FormatArgs(entry->_storedName));
    NeverNullTransferable<Json> request(Json::GetRootNode().Release());
    NeverNull<Json> root(request);
    root->AddChildPropertyString("Session", _sessionId);
    root->AddChildPropertyString("Filename", entry->_storedName);
    root->AddChildPropertyString("FileType", ZelvanManifest::FileTypeToString(entry->_fileType));
    root->AddChildPropertyInt("FileSize", entry->_length);
    root->AddChildPropertyBool("IsCompressed", entry->IsCompressed());
    root->AddChildPropertyString("Integrity", entry->_integrity);
    CanBeNullTransfer<Json> result = InternalPostRequest("/prepareForFileUpload", *root, String());
    if (result.IsNull()) {
        ++_retryCount;
        _state = 3;
        XTrace::Error("Uploader prepare for file upload request failed.");
        EndWhenRefused();
        return false;
    }
    std::unique_ptr<Json> reply(result.Release());
    _state = 0;
    ResetRetries();
    Json* fileId = Member(*reply, "FileId", Json::TypeString);
    if (fileId == nullptr) {
        XTrace::Error("Uploader web service Prepare for File Upload response missing FileId field..");
        return EndOnReply(UnexpectedReply);
    }
    _fileId = fileId->_stringValue;
    UrlEncoding::UrlEncode(_fileId, _fileIdEncoded);
    // No read of another attempt may still run on the stream being replaced.
    _readAhead.Finish();
    _ownedFile.Close();
    _openFile = entry->GetFileStream();
    if (_openFile != nullptr) {
        _openFile->SeekToBeginningOfFile();
    } else if (_ownedFile.OpenReadOnlyUnbufferedFile(entry->SourcePath()) == 0) {
        _openFile = &_ownedFile;
    } else {
        NoteUnreadable(*_manifest, *entry, "opened", _ownedFile.OpenFailure());
        XTrace::Error("IO Error opening manifest file for reading!");
        return FailOnSource();
    }
    _sequence = 0;
    _fileBytesSent = 0;
    return true;
}

bool UploaderWebService::ReadFragment()
{
    ZelvanManifest::ManifestFile* entry = _manifest->_files[_fileIndex];
    // Never past the entry's length: a file that grew after its preparation would otherwise
    // send more than the size and integrity the service was told.
    int const wanted = static_cast<int>(std::min<int64_t>(_fragmentSize, entry->_length - _fileBytesSent));
    int read = 0;
    errno = 0;
    if (_readAhead.Pending()) {
        // Started for exactly these bytes when the fragment before was taken.
        read = _readAhead.Finish();
        std::swap(_fragmentBuffer._data, _nextFragment._data);
        std::swap(_fragmentBuffer._size, _nextFragment._size);
    } else {
        read = ReadFully(*_openFile, _fragmentBuffer.GetData(), wanted);
    }
    if (read < 0) {
        NoteUnreadable(*_manifest, *entry, "read", DescribeFileError(errno != 0 ? errno : EIO));
        XTrace::Error("IO Error reading manifest file for uploading.");
        return false;
    }
    _bytesInBuffer = read;
    _fileBytesSent += _bytesInBuffer;
    _totalSent += _bytesInBuffer;
    if (_bytesInBuffer < wanted) {
        // A source that shrank after its preparation can never reach the promised length.
        NoteUnreadable(*_manifest, *entry, "read to its end",
                       "it ended after " + std::to_string(_fileBytesSent) + " of the " +
                           std::to_string(entry->_length) + " bytes it held when the upload was prepared");
        return false;
    }
    // The next fragment is read while this one is on the wire and with the service; a retry
    // sends this buffer again and leaves the read alone.
    int64_t const left = entry->_length - _fileBytesSent;
    if (left > 0)
        _readAhead.Start(*_openFile, _nextFragment.GetData(), static_cast<int>(std::min<int64_t>(_fragmentSize, left)));
    return true;
}

bool UploaderWebService::InternalUploadFileFragment()
{
    QORVA_FRAME();
    ZelvanManifest::ManifestFile* entry = _manifest->_files[_fileIndex];
    XTrace::Info("Sending fragment {0,n} of file {1,s}...", FormatArgs(_sequence, entry->_storedName));
    if (_retryCount == 0 && !ReadFragment())
        return FailOnSource();
    if (_bytesInBuffer == 0) {
        XTrace::Error("No bytes in the buffer to send up.  retryCount={0,n}", FormatArgs(_retryCount));
        XTrace::Error("Uploader UploadFileFragment request failed.");
        _lastCause = String("no bytes of the file were read to send");
        _lastRefused = false;
        return false;
    }
    FixedString path("{0,s}/uploadFileFragment?Session={1,s}&FileId={2,s}&Sequence={3,n}",
                     FormatArgs(_baseUrl, _sessionIdEncoded, _fileIdEncoded, _sequence));
    Http::Session& session = SessionFor(path);
    session._customHeaders = g_postBinaryHeader;
    session._timeoutSeconds = _fragmentTimeoutSeconds;
    Http::WebResult result;
    result._bodyUnused = true;
    session.Post(result, _fragmentBuffer, _bytesInBuffer, StaticString::EmptyString);
    session._timeoutSeconds = _jsonTimeoutSeconds;
    NoteConnection(result);
    if (result._status == 200) {
        ++_sequence;
        ResetRetries();
        if (_fileBytesSent >= entry->_length) {
            _state = 5;
            _fileBytesSent = 0;
        }
        _callback->OnUploaderWebServiceProgress(_totalSent, _totalSize);
        return true;
    }
    XTrace::Error("Server error response: {0,n} {1,s}",
                  FormatArgs(result._status, ResultBodyForTrace(result)));
    ++_retryCount;
    _state = 4;
    XTrace::Error("Uploader UploadFileFragment request failed.");
    EndWhenRefused();
    return false;
}

bool UploaderWebService::InternalFileUploadComplete()
{
    QORVA_FRAME();
    ZelvanManifest::ManifestFile* entry = _manifest->_files[_fileIndex];
    XTrace::Info("Finished sending file {0,s}.", FormatArgs(entry->_storedName));
    NeverNullTransferable<Json> request(Json::GetRootNode().Release());
    NeverNull<Json> root(request);
    root->AddChildPropertyString("Session", _sessionId);
    root->AddChildPropertyString(g_fileId, _fileId);
    if (InternalPostRequestNoResponse("/fileUploadComplete", *root) == 200) {
        _state = 3;
        ResetRetries();
        entry->ReleaseFileStream();
        ++_fileIndex;
        _ownedFile.Close();
        _openFile = nullptr;
        return true;
    }
    ++_retryCount;
    _state = 5;
    XTrace::Error("Uploader sending upload complete request failed.");
    EndWhenRefused();
    return false;
}

void UploaderWebService::InternalCloseConnection(UploaderWebServiceStatus status)
{
    QORVA_FRAME();
    XTrace::Info("Closing Uploader Web Service connection...");
    if (_session && !_sessionId.empty()) {
        static char const* const names[] = {"UploadStatus: Success", "UploadStatus: Error",
                                            "UploadStatus: User Cancelled"};
        XTrace::Info(names[std::clamp(status, 0, 2)]);
        XTrace::Info("Posting EndUploaderSession...");
        NeverNullTransferable<Json> request(Json::GetRootNode().Release());
        NeverNull<Json> root(request);
        root->AddChildPropertyString("Session", _sessionId);
        root->AddChildPropertyInt("UploadStatus", status);
        int const code = InternalPostRequestNoResponse("/endUploadSession", *root);
        if (code == 200)
            XTrace::Info("Ending session succeeded.");
        else
            XTrace::Error("Failed to end session.  HTTP status: {0,n}", FormatArgs(code));
        _sessionId = String("");
    }
    DropSession();
    _exitLoop = true;
}

} // namespace Qorva
