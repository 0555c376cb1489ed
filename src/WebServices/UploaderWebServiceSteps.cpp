// The uploader's session, step by step: negotiation (with its redirects), the session's start,
// each file's preparation, fragments and completion, the end; and the requests they send.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "Core/Encoding/UrlEncoding.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/FileReadAhead.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/Json/Json.h"
#include "Core/Net/Http/HttpFailure.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/HttpTraceBody.h"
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
#include "WebServices/UploaderWebService.h"
#include "WebServices/WebServiceAddress.h"
#include "WebServices/WebServiceSessionAuth.h"

namespace Qorva {

namespace {

StaticString const g_postHeader("Content-Type: application/json\r\nAccept: application/json\r\n");
StaticString const g_postBinaryHeader("Content-Type: application/octet-stream\r\nAccept: application/json\r\n");
StaticString const g_fileId("FileId");

// A reply of status 200 that is not what the service sends.
StaticString const UnexpectedReply("its reply was not what the upload service sends");

constexpr int MaxRedirects = 3;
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
    NeverNullTransferable<Buffer> bytes(result._payloadChain.GetFullBuffer());
    String text = HttpTraceBody(reinterpret_cast<char const*>(NeverNull<Buffer>(bytes)->GetData()),
                                  static_cast<size_t>(std::max(0, NeverNull<Buffer>(bytes)->GetSize())));
    XTrace::Error("Server error response: {0,n} {1,s}", FormatArgs(result._status, text));
    return CanBeNullTransfer<Json>();
}

int UploaderWebService::InternalPostRequestNoResponse(char const* path, Json const& request)
{
    IString const& body = request.ToString();
    XTrace::Info("Post data: {0,s}", FormatArgs(body));
    Http::Session& session = SessionFor(String(string_span(_baseUrl).std_str() + path));
    session._customHeaders = g_postHeader;
    Http::WebResult result;
    session.Post(result, Http::Utf8NetworkBuffer(body), StaticString::EmptyString);
    NoteConnection(result);
    if (result._status != 200 && !result._payload.IsNull())
        XTrace::Error("Server error response: {0,n} {1,s}",
                      FormatArgs(result._status, HttpTraceBody(*result._payload)));
    return result._status;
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
    // credentials that this service takes none of; a chain that comes back is a loop.
    RedirectVerdict const verdict = _redirects.Next(resolved, redirect->_stringValue, _redirectCount, MaxRedirects);
    if (verdict == RedirectVerdict::Refused) {
        RedirectRefusal const refusal = _redirects.Refusal();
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
    DropSession();
    XTrace::Info("Redirecting to {0,s}", FormatArgs(ShownAddress(target)));
    if (_completion < 0)
        _callback->OnUploaderWebServiceRedirected(ShownAddress(_baseUrl), ShownRedirectTarget(target));
    _baseUrl = target;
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
                  FormatArgs(result._status, result._payload.IsNull() ? String("") : HttpTraceBody(*result._payload)));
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
