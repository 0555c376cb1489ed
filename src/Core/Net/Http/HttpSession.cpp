/*
 * Turns a Get or Post call into request bytes, sends them over a connection that is kept between
 * requests where it can be, and waits on the calling thread until the reply is parsed, refused or
 * given up. The Get and Post overloads end in Execute, which connects if needed, has the head
 * built, creates a response stream and pumps the socket in AwaitReply. The completion methods fill
 * the borrowed result and clear the socket's _awaitingResponse, which ends that wait. Body
 * pointer, result and stream are state of the current request, so one session carries one request
 * at a time.
 */
#include "Core/Net/Http/HttpSession.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Core/Compression/Gzip.h"
#include "Core/Encoding/Base64.h"
#include "Core/Framework/Credentials.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Http/HttpResponseStream.h"
#include "Core/Net/Http/HttpSocket.h"
#include "Core/Net/Http/ReplyClock.h"
#include "Core/Net/Http/UrlReference.h"
#include "Core/Net/Sockets/SocketLibrary.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/Secret.h"
#include "Core/Strings/SecureWipe.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/StringCat.h"

namespace Qorva {

namespace {

// Clears the session's borrowed result however the request ends.
class ResultScope
{
public:
    // Holds a reference to the session's own pointer, so the destructor nulls that field itself. A
    // completion that comes after the request has ended then finds no result and writes nothing.
    ResultScope(Http::WebResult*& slot, Http::WebResult& result) : _slot(slot) { _slot = &result; }
    ~ResultScope() { _slot = nullptr; }
    ResultScope(ResultScope const&) = delete;
    ResultScope& operator=(ResultScope const&) = delete;

private:
    Http::WebResult*& _slot;
};

} // namespace

// The caller's body is borrowed for one request: nothing points at it once the request ends,
// however it ends.
class Http::Session::BodyScope
{
public:
    // Set up before the head is built, because building is what records the body: an exception
    // from there on still clears the pointer and the compressed copy.
    explicit BodyScope(Http::Session& session) : _session(session) {}
    ~BodyScope() { _session.ForgetBody(); }
    BodyScope(BodyScope const&) = delete;
    BodyScope& operator=(BodyScope const&) = delete;

private:
    Http::Session& _session;
};

// Neither connects nor registers with the engine; both wait for the first request with a valid
// address. A reply deadline of 0 seconds means that there is none.
Http::Session::Session(Url const& url, Shared<Http> const& engine)
    : _http(engine), _url(url), _state(StaticState::Instance()), _clientCertificate(nullptr),
      _responseStream(nullptr), _result(nullptr), _id(StaticState::GetNextId()), _registered(false),
      _acceptInvalidCertificate(false), _useDefaultTrustStore(false), _acceptsAnyContentType(false), _closeAfterResponse(false), _expectContinue(false), _continueReceived(false),
      _gzipPayload(false), _timeoutSeconds(30), _replyBound(0), _replyDeadlineSeconds(0), _rateFloor(UsableRate),
      _clock(nullptr), _disableSni(0), _body(nullptr), _bodyLength(0), _bodyHeld(false),
      _bodyReleased(false)
{
    QORVA_FRAME();
    QORVA_CHECK_PTR(engine);
    // A clock set in the static state takes precedence over the monotonic one, and all time limits
    // of AwaitReply are measured with it.
    _clock = _state->_replyClock != nullptr ? _state->_replyClock : &MonotonicReplyClock();
}

Http::Session::~Session()
{
    // First out of the engine's list: no wake-up reaches this session from now on.
    if (_registered)
        _http->UnregisterSession(GetThis());
    Shared<Http::Session::HttpSocket> socket;
    {
        // The lock is the one WakeupSessionDoWork holds while it uses the socket. The pointer is
        // taken out under it and closed after its release, so Close does not run with the lock
        // held.
        StackLock guard(_socketLock);
        socket = _socket;
        _socket.reset();
    }
    if (socket)
        socket->Close();
    // The socket is closed and let go before the stream is deleted, so the stream still exists
    // while the connection shuts down.
    socket.reset();
    delete _responseStream;
    _responseStream = nullptr;
}

NeverNull<Http::Session> Http::Session::GetThis()
{
    return NeverNull<Http::Session>(this, __LINE__);
}

// ---------------------------------------------------------------------------------------
// Requests

void Http::Session::Get(Http::WebResult& result, IString const& accept, IString const& authorization)
{
    QORVA_FRAME();
    // The head is built through a callback because Execute must first have a connection and its
    // cleanup in place. Capturing by reference is enough, since Execute calls it before returning.
    Execute(result, RequestKind::Get, [&] { return BuildHead(accept, authorization); });
}

void Http::Session::Get(Http::WebResult& result, IString const& accept, IString const& user, Secret& password)
{
    QORVA_FRAME();
    String authorization = BasicAuthorization(user, password);
    Get(result, accept, authorization);
}

void Http::Session::Get(Http::WebResult& result, IString const& accept, Credentials const& credentials)
{
    QORVA_FRAME();
    // A copy is unmasked, so nothing of the caller's credentials changes.
    Secret password(credentials._password);
    Get(result, accept, credentials._userName, password);
}

void Http::Session::Post(Http::WebResult& result, Http::Utf8NetworkBuffer const& body, IString const& authorization)
{
    QORVA_FRAME();
    Execute(result, RequestKind::PostText, [&] { return BuildHead(body, authorization); });
}

void Http::Session::Post(Http::WebResult& result, Http::Utf8NetworkBuffer const& body, IString const& user,
                         Secret& password)
{
    QORVA_FRAME();
    String authorization = BasicAuthorization(user, password);
    Post(result, body, authorization);
}

void Http::Session::Post(Http::WebResult& result, Http::Utf8NetworkBuffer const& body, Credentials const& credentials)
{
    QORVA_FRAME();
    Secret password(credentials._password);
    Post(result, body, credentials._userName, password);
}

void Http::Session::Post(Http::WebResult& result, Buffer& body, int length, IString const& authorization)
{
    QORVA_FRAME();
    // BuildHead makes the same check, because BuildHttpRequest reaches it without passing here.
    QORVA_CHECK(length >= 0 && length <= body._size);
    Execute(result, RequestKind::PostBytes, [&] { return BuildHead(body, length, authorization); });
}

// Gives the whole header value: user "a" with password "b" makes the pair "a:b" and the result
// "Basic YTpi". The secret is unmasked in place, which is why it is taken by non-const reference,
// and masked again as soon as the pair is formatted.
String Http::Session::BasicAuthorization(IString const& user, Secret& password)
{
    QORVA_FRAME();
    password.Decrypt();
    FixedString pair("{0,s}:{1,s}", FormatArgs(user, password));
    password.EncryptAndClearPlainText();
    Buffer bytes;
    bytes.Copy(pair.GetPtr(), pair.GetLength());
    // The pair is wiped once its bytes are copied; the copy has to last until the encoding is done
    // and is wiped after it.
    pair.SecureDeleteBuffer();
    String encoded;
    Base64::Encode(NeverNull<Buffer>(&bytes, __LINE__), encoded);
    // Buffers are released without wiping; this one held the password in plain.
    if (bytes._data != nullptr)
        SecureWipe(bytes._data, static_cast<size_t>(bytes._size));
    return String(FixedString("Basic {0,s}", FormatArgs(encoded)));
}

// Runs one request from reset to reply. Failures are reported in the result rather than by a
// return value, and the connection is either left open for the next request or closed at the end.
template <class Build> void Http::Session::Execute(Http::WebResult& result, RequestKind kind, Build const& build)
{
    // Starts from "no response", so a path that ends without setting a status reports just that.
    // The other fields are cleared because the caller may pass a result that still holds an
    // earlier request's values.
    result._status = Http::WebResult::StatusNoResponse;
    result._sinkBytes = 0;
    result._bodyCut = false;
    result._cutBodyLength = 0;
    result._connectFailure.clear();
    result._nameRefused = false;
    result._failure.clear();
    result._refusal = HttpReplyRefusal::None;
    result._refusalLimit = 0;
    result._refusalBytes = 0;
    result._refusalMs = 0;
    result._replyBound = _replyBound;
    if (!_url._valid) {
        result._status = Http::WebResult::StatusInvalidUrl;
        result._connectFailure = String("the address is not a valid http or https URL");
        return;
    }
    if (!_registered)
        _http->RegisterSession(GetThis());

    // CheckConnection is asked only of a socket that exists and is marked connected. If any of the
    // three fails, Connect puts a new socket in place.
    bool reuse = _socket && _socket->_connected && _socket->CheckConnection();
    if (!reuse && !Connect(result, kind))
        return;
    Http::Session::HttpSocket* socket = _socket.ptr();

    BodyScope body(*this);
    // Building also sets _body, _bodyLength and _bodyHeld, which decide below how the request is
    // sent, so it has to come first.
    NeverNullTransfer<SocketBuffer> head = build();
    // Set before the first byte leaves: the completion methods ignore a reply that nobody awaits,
    // and AwaitReply would not enter its loop.
    socket->_awaitingResponse = true;
    ResultScope scope(_result, result);
    delete _responseStream;
    // Nulled before the new stream is made, so that if making it throws, the destructor does not
    // delete the old one a second time.
    _responseStream = nullptr;
    _responseStream = new Http::Session::HttpResponseStream(GetThis());
    bool bodySent = true;
    // A fresh watch for each request keeps the time and bytes of the previous one out of the rate.
    socket->_sendWatch = RateFloorWatch(_rateFloor);
    // Three ways out: a held body stays back and only the head goes, a body above SendPiece
    // follows the head separately, and a smaller or empty one goes out together with it.
    if (_bodyHeld || _bodyLength > Http::Session::HttpSocket::SendPiece) {
        socket->SendData(head);
        // For a held body true means no more than "nothing failed yet". AwaitReply replaces it
        // with the real outcome once the body is released; if that does not happen, _bodyHeld is
        // still set below and closes the connection.
        bodySent = _bodyHeld || SendBody(result, *socket);
    } else {
        // A small body leaves in the head's segment: sent apart, it would wait for the peer's
        // delayed acknowledgement of the head (Nagle), some 40 ms a request.
        socket->SendData(WithBody(head));
    }

    bodySent = AwaitReply(result, *socket, bodySent);
    // Words are asked for only when no status came and the socket itself failed; a reason already
    // in the result is kept.
    if (result._status == Http::WebResult::StatusNoResponse && socket->_failed && result._failure.empty())
        result._failure = socket->FailureWords(_timeoutSeconds);

    // A response that did not end cleanly, that announced the close, or that came before the
    // whole body went out leaves the connection out of step with the next request: it is not
    // reused.
    if (_closeAfterResponse || _bodyHeld || !bodySent || !_responseStream->EndedCleanly() ||
        _responseStream->ConnectionCloseAnnounced())
        socket->Close();
}

// False covers both a stall and any other failure to send. Only the stall is recorded here as a
// refusal; for the rest, Execute asks the socket for its failure words.
bool Http::Session::SendBody(Http::WebResult& result, Http::Session::HttpSocket& socket)
{
    if (socket.SendBody(_body, _bodyLength))
        return true;
    if (socket._sendStalled)
        GiveUpSlow(result, socket, HttpReplyRefusal::SendStalled, _rateFloor.bytesPerSecond,
                   socket._sendWatch.WindowBytes(), socket._sendWatch.WindowMs());
    return false;
}

void Http::Session::GiveUpSlow(Http::WebResult& result, Http::Session::HttpSocket& socket, HttpReplyRefusal why,
                               int64_t limit, int64_t bytes, int64_t ms)
{
    // The unit of the limit depends on the reason: seconds for TooSlow, bytes a second for the
    // other two. The same number goes into _refusalLimit, so its reader has to look at _refusal
    // first.
    char const* const words =
        why == HttpReplyRefusal::TooSlow       ? "The reply was not whole within {0,n64} seconds: {1,n64} bytes came in {2,n64} ms."
        : why == HttpReplyRefusal::SendStalled ? "The request went out below {0,n64} bytes a second: the server took {1,n64} bytes of it in the last {2,n64} ms."
                                               : "The reply came below {0,n64} bytes a second: {1,n64} bytes came in the last {2,n64} ms.";
    XTrace::Error(words, FormatArgs(static_cast<long long>(limit), static_cast<long long>(bytes),
                                    static_cast<long long>(ms)));
    // Cleared before Close, so a completion set off by the closing is ignored and cannot overwrite
    // the refusal stored below. It also ends the loop in AwaitReply.
    socket._awaitingResponse = false;
    socket.Close();
    result._status = Http::WebResult::StatusNoResponse;
    result._refusal = why;
    result._refusalLimit = limit;
    result._refusalBytes = bytes;
    result._refusalMs = ms;
}

// Judges both directions at one look, sending first. On false the request has already been given
// up and the result filled, so the caller just stops.
bool Http::Session::KeepsPace(Http::WebResult& result, Http::Session::HttpSocket& socket, RateFloorWatch& pace,
                              int64_t now, int64_t received, bool sending)
{
    if (sending && !socket.KeepsSendFloor(now)) {
        GiveUpSlow(result, socket, HttpReplyRefusal::SendStalled, _rateFloor.bytesPerSecond,
                   socket._sendWatch.WindowBytes(), socket._sendWatch.WindowMs());
        return false;
    }
    // The pace begins at the look that first sees bytes, with a count of 0, so those bytes still
    // count towards the window while the server's time to think before them does not.
    if (received > 0 && !pace.Begun())
        pace.Begin(now, 0);
    if (pace.Begun() && !pace.Keeps(now, received)) {
        GiveUpSlow(result, socket, HttpReplyRefusal::BelowRateFloor, _rateFloor.bytesPerSecond, pace.WindowBytes(),
                   pace.WindowMs());
        return false;
    }
    return true;
}

// Pumps the socket until a completion method or GiveUpSlow clears _awaitingResponse. Returns
// whether the body went out as far as is known, which Execute needs to decide on reuse.
bool Http::Session::AwaitReply(Http::WebResult& result, Http::Session::HttpSocket& socket, bool bodySent)
{
    // Widened before multiplying, so a large number of seconds does not overflow an int. A
    // deadline of 20 gives 20000 ms, and 0 switches the check off.
    int64_t const limitMs = static_cast<int64_t>(_replyDeadlineSeconds) * 1000;
    int64_t started = _clock->NowMs();
    RateFloorWatch pace(_rateFloor);
    // Bytes of an interim reply are not the reply's: its pace starts with the reply proper.
    int64_t before = 0;
    bool lifted = false;
    while (socket._awaitingResponse) {
        // The interim reply was read inside the socket's events; the body goes out from here,
        // where waiting for the connection to take it runs no event handler inside another.
        if (_bodyReleased) {
            // Both flags are cleared before sending, so the body goes out once and _bodyHeld no
            // longer makes Execute treat it as held back.
            _bodyReleased = false;
            _bodyHeld = false;
            bodySent = SendBody(result, socket);
            // The reply proper is awaited from the moment its request is whole.
            started = _clock->NowMs();
            // If a 25-byte interim reply came first, a total of 225 received bytes later counts as
            // 200 for the pace.
            before = _responseStream->ReceivedBytes();
            pace = RateFloorWatch(_rateFloor);
            // Goes back to the loop's condition, because a stalled send has already given the
            // request up.
            continue;
        }
        int64_t const now = _clock->NowMs();
        int64_t const elapsed = now - started;
        // Leaving at equality too means that the time remaining is at least 1 ms wherever it is
        // used below.
        if (limitMs > 0 && elapsed >= limitMs) {
            GiveUpSlow(result, socket, HttpReplyRefusal::TooSlow, _replyDeadlineSeconds,
                       _responseStream->ReceivedBytes(), elapsed);
            break;
        }
        // The last of a large body may still be on its way out.
        bool const sending = socket._sendWatch.Begun() && socket.UnsentBytes() > 0;
        if (!KeepsPace(result, socket, pace, now, _responseStream->ReceivedBytes() - before, sending))
            break;
        // While bytes move the floor judges them, at every look. Until the reply's first byte the
        // idle time-out says that none came; once bytes moved and a look passed without any, it
        // is lifted, so that a reply pausing longer than it but keeping the floor over the window
        // is not cut (never sooner: a reply that streams on costs no change of it).
        bool const judged = sending || pace.Begun();
        // -1 sets no limit of its own, leaving the idle time-out to end the wait. With a deadline
        // the shorter time wins: at 19990 of 20000 ms the wait is at most 10 ms, so the deadline
        // is noticed on time.
        int64_t wait = judged ? RateFloorWatch::LookMs : -1;
        if (limitMs > 0)
            wait = wait < 0 ? limitMs - elapsed : std::min(wait, limitMs - elapsed);
        // 0 takes the place of the idle time-out once it is lifted, and it stays lifted for the
        // rest of this request. From then on the rate floor and the deadline end a silent reply.
        if (!socket.DoBlockingWork(lifted ? 0 : _timeoutSeconds, wait) && judged)
            lifted = true;
    }
    return bodySent;
}

// On success the new socket is in _socket and connected. On failure the result says why, the
// socket is closed and false is returned. The kind matters only for the socket error code, which a
// Get does not report.
bool Http::Session::Connect(Http::WebResult& result, RequestKind kind)
{
    QORVA_FRAME();
    result._refusedCertificateFingerprint.clear();
    result._refusedCertificateReasons.clear();
    Shared<Http::Session::HttpSocket> fresh(new Http::Session::HttpSocket(GetThis()));
    // Put in place before connecting, so that WakeupSessionDoWork can reach the socket while the
    // connection is still being made. The previous one is closed here.
    ReplaceSocket(fresh);
    fresh->Connect(_url._host, _url._port);
    // Ends only when the socket reports one outcome or the other; the 30 is passed to each single
    // wait and is independent of _timeoutSeconds.
    while (!fresh->_connected && !fresh->_failed)
        fresh->DoBlockingWork(30);
    // Logged before the outcome is looked at, so an error text is recorded even if the connection
    // was made in the end.
    if (!fresh->_errorText.empty())
        XTrace::Error("Error connecting to {0,s}:{1,n} {2,s}", FormatArgs(_url._host, _url._port, fresh->_errorText));
    if (fresh->_connected)
        return true;
    XTrace::Error("Failed to connect the socket.");
    result._connectFailure =
        fresh->_errorText.empty() ? String("no connection could be made") : String(fresh->_errorText);
    result._refusedCertificateFingerprint = fresh->RefusedCertificateFingerprint();
    result._refusedCertificateReasons = fresh->RefusedCertificateReasons();
    result._nameRefused = fresh->_errorCode == SocketLibrary::NameRefusedCode;
    if (kind != RequestKind::Get)
        result._socketErrorCode = fresh->_errorCode;
    fresh->Close();
    // A missing client certificate has its own status, so the caller can tell it from other
    // failures to connect.
    result._status = fresh->_clientCertificateMissing ? Http::WebResult::StatusClientCertificateMissing
                                                      : Http::WebResult::StatusUnsupported;
    return false;
}

// Swaps under the lock and closes the old socket outside it; the local reference keeps that socket
// alive until then. An empty argument leaves the session without a connection, and the next
// request makes one.
void Http::Session::ReplaceSocket(Shared<Http::Session::HttpSocket> const& socket)
{
    Shared<Http::Session::HttpSocket> old;
    {
        StackLock guard(_socketLock);
        old = _socket;
        _socket = socket;
    }
    if (old)
        old->Close();
}

// ---------------------------------------------------------------------------------------
// Request texts

void Http::Session::AppendCommonLines(StringCat& text)
{
    text.Append("User-Agent: OSTIV \"{0,s}\"\r\n", FormatArgs(StaticString(_state->_version)));
    // The port is written even when it is the scheme's default, as in "Host: example.org:443".
    text.Append("Host: {0,s}:{1,n}\r\n", FormatArgs(_url.HostText(), _url._port));
}

void Http::Session::AppendCookieLine(StringCat& text)
{
    String cookies;
    // The text is appended as it comes, so it has to be a complete header line with its own line
    // end.
    _cookies.GetCookiesForPath(_url._path, _url._https, cookies);
    if (!cookies.empty())
        text.Append(cookies);
}

// The expectation is read from the header text itself. It makes FinishPost hold the body back and
// Execute close the connection afterwards. Both flags are cleared first, so an earlier request's
// expectation does not carry over.
void Http::Session::ChooseHeaderText(IString const& headerText)
{
    _expectContinue = false;
    _continueReceived = false;
    if (headerText.Contains("Expect: 100-continue")) {
        _expectContinue = true;
        _closeAfterResponse = true;
    }
}

// Joins head and body in one new buffer that the returned SocketBuffer takes over. The length
// tests matter because callers pass a null body with length 0, and memcpy requires valid pointers
// even for zero bytes.
NeverNullTransfer<SocketBuffer> Http::Session::Assemble(StringCat const& head, unsigned char const* body, int length)
{
    int headLength = head.GetLength();
    Buffer* bytes = new Buffer(headLength + length);
    if (headLength > 0)
        std::memcpy(bytes->_data, head.GetPtr(), static_cast<size_t>(headLength));
    if (length > 0)
        std::memcpy(bytes->_data + headLength, body, static_cast<size_t>(length));
    return NeverNullTransfer<SocketBuffer>(new SocketBuffer(NeverNullTransfer<Buffer>(bytes)));
}

// Runs at the start of every BuildHead and again when a request ends. _body may point into
// _compressedBody, so the pointer goes before the memory does.
void Http::Session::ForgetBody()
{
    _body = nullptr;
    _bodyLength = 0;
    _bodyHeld = false;
    _bodyReleased = false;
    _compressedBody.Reallocate(0);
}

// Writes the request line and common lines but hands the header text back, since the two callers
// put the authorization on different sides of it.
String Http::Session::StartPost(StringCat& text)
{
    text.Append("POST {0,s} HTTP/1.1\r\n", FormatArgs(_url._path));
    _acceptsAnyContentType = false;
    // Custom headers replace the default content type instead of adding to it, so they have to
    // bring their own if the server needs one.
    String headerText = _customHeaders.empty() ? _http->_defaultContentType : _customHeaders;
    ChooseHeaderText(headerText);
    AppendCommonLines(text);
    return headerText;
}

// Ends the header block and records the body without copying it: the bytes must stay valid and
// unchanged until the request ends. The returned buffer holds the head alone.
NeverNullTransfer<SocketBuffer> Http::Session::FinishPost(StringCat& text, unsigned char const* body, int length)
{
    AppendCookieLine(text);
    text.Append("\r\n");
    _body = body;
    _bodyLength = length;
    // Relies on ChooseHeaderText having run for this request, which StartPost sees to.
    _bodyHeld = _expectContinue;
    _bodyReleased = false;
    return Assemble(text, nullptr, 0);
}

bool Http::Session::AcceptsAnyMediaType(std::string_view accept)
{
    size_t start = 0;
    // The "<=" lets an empty text or a trailing comma produce one last empty item; substr accepts
    // a start equal to the size.
    while (start <= accept.size()) {
        size_t comma = accept.find(',', start);
        std::string_view item = accept.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                        : comma - start);
        // Without a semicolon find returns npos, and substr then keeps the whole item.
        item = item.substr(0, item.find(';'));
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (item == "*/*")
            return true;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return false;
}

// Takes over the head and returns either that same buffer or a new one with the body behind it:
// 300 bytes of head and 50 of body become one buffer of 350. A held body is left out, because it
// goes out later through SendBody.
NeverNullTransfer<SocketBuffer> Http::Session::WithBody(NeverNullTransfer<SocketBuffer> const& head)
{
    SocketBuffer* request = head.ptr();
    if (_bodyHeld || _bodyLength == 0)
        return NeverNullTransfer<SocketBuffer>(request);
    int headLength = request->Unconsumed();
    Buffer* bytes = new Buffer(headLength + _bodyLength);
    // Copies from the read position, so bytes already consumed are not sent again. The old buffer
    // is deleted only after this copy.
    std::memcpy(bytes->_data, request->_buffer->_data + request->_pos, static_cast<size_t>(headLength));
    std::memcpy(bytes->_data + headLength, _body, static_cast<size_t>(_bodyLength));
    delete request;
    return NeverNullTransfer<SocketBuffer>(new SocketBuffer(NeverNullTransfer<Buffer>(bytes)));
}

NeverNullTransfer<SocketBuffer> Http::Session::BuildHttpRequest(IString const& accept, IString const& authorization)
{
    // A GET has no body, so the head is already the whole request.
    return BuildHead(accept, authorization);
}

NeverNullTransfer<SocketBuffer> Http::Session::BuildHttpRequest(Http::Utf8NetworkBuffer const& body,
                                                                IString const& authorization)
{
    return WithBody(BuildHead(body, authorization));
}

NeverNullTransfer<SocketBuffer> Http::Session::BuildHttpRequest(Buffer& body, int length, IString const& authorization)
{
    return WithBody(BuildHead(body, length, authorization));
}

NeverNullTransfer<SocketBuffer> Http::Session::BuildHead(IString const& accept, IString const& authorization)
{
    QORVA_FRAME();
    StringCat text(1024);
    // Leaves _bodyLength at 0, so that Execute takes the small-body path and WithBody returns the
    // head unchanged.
    ForgetBody();
    // Cleared by hand, since a GET does not pass through ChooseHeaderText: an Expect line among
    // the custom headers holds nothing back here.
    _expectContinue = false;
    _continueReceived = false;
    text.Append("GET {0,s} HTTP/1.1\r\n", FormatArgs(_url._path));
    _acceptsAnyContentType = AcceptsAnyMediaType(string_span(accept).std_view());
    if (!accept.empty())
        text.Append("Accept: {0,s}\r\n", FormatArgs(accept));
    AppendCommonLines(text);
    if (!authorization.empty())
        text.Append("Authorization: {0,s}\r\n", FormatArgs(authorization));
    // Appended as it stands, so each custom line has to end with its own line break or it would
    // run into the next one.
    if (!_customHeaders.empty())
        text.Append(_customHeaders);
    AppendCookieLine(text);
    text.Append("\r\n");
    return Assemble(text, nullptr, 0);
}

NeverNullTransfer<SocketBuffer> Http::Session::BuildHead(Http::Utf8NetworkBuffer const& body,
                                                         IString const& authorization)
{
    QORVA_FRAME();
    StringCat text(1024);
    ForgetBody();
    String headerText = StartPost(text);
    if (!authorization.empty())
        text.Append("Authorization: {0,s}\r\n", FormatArgs(authorization));
    text.Append(headerText);

    unsigned char const* bytes = body._buffer._data;
    int length = body._length;
    // Compression has to come before the Content-Length line, which describes what is sent. The
    // bytes then come from the session's own buffer, which lives until ForgetBody.
    if (_gzipPayload) {
        // The source is only read.
        Gzip::Compress(NeverNull<Buffer>(const_cast<Buffer*>(&body._buffer), __LINE__),
                       NeverNull<Buffer>(&_compressedBody, __LINE__), length, nullptr);
        bytes = _compressedBody._data;
    }
    text.Append("Content-Length: {0,n}\r\n", FormatArgs(length));
    return FinishPost(text, bytes, length);
}

// Sends the caller's bytes as they are; unlike the text form, it does not consult _gzipPayload.
NeverNullTransfer<SocketBuffer> Http::Session::BuildHead(Buffer& body, int length, IString const& authorization)
{
    QORVA_FRAME();
    QORVA_CHECK(length >= 0 && length <= body._size);
    StringCat text(1024);
    ForgetBody();
    String headerText = StartPost(text);
    text.Append(headerText);
    text.Append("Content-Length: {0,n}\r\n", FormatArgs(length));
    if (!authorization.empty())
        text.Append("Authorization: {0,s}\r\n", FormatArgs(authorization));
    return FinishPost(text, body._data, length);
}

// ---------------------------------------------------------------------------------------
// Completion

bool Http::Session::EndAwaitedResponse()
{
    // Tests and clears in one step, so the first completion of a request wins and a later one gets
    // false and changes nothing. Clearing the flag is also what lets AwaitReply return.
    Http::Session::HttpSocket* socket = _socket.ptr();
    if (socket == nullptr || !socket->_awaitingResponse)
        return false;
    socket->_awaitingResponse = false;
    return true;
}

void Http::Session::TakeResponseHead(Http::WebResult& result)
{
    result._headerLines.Claim(_responseStream->_headerLines);
    result._bodyCut = _responseStream->WasCut();
    result._cutBodyLength = _responseStream->CutLength();
    // Emptied first, so a reply without a Location header does not leave the previous one's target
    // in a reused result.
    result._location = String("");
    if (!_responseStream->_location.IsNull())
        result._location.Trim(_responseStream->_location);
    // A relative Location names a place on the server that answered: every caller judges, shows
    // and follows the address it resolves to.
    if (!result._location.empty())
        result._location = ResolveReference(_url, result._location);
}

void Http::Session::OnHttpResponseParsed()
{
    QORVA_FRAME();
    // EndAwaitedResponse stands first in the condition so that the wait ends even when there is no
    // result or stream to read from.
    if (!EndAwaitedResponse() || _result == nullptr || _responseStream == nullptr)
        return;
    Http::WebResult& result = *_result;
    Http::Session::HttpResponseStream& stream = *_responseStream;
    result._status = stream._status;
    TakeResponseHead(result);

    int n = stream._body.GetTotalDataUnconsumed();
    // A body that went to the sink comes through here too, as nothing of it is left in the chain;
    // only a reply that was really empty is logged.
    if (n == 0) {
        if (!stream.WentToSink())
            XTrace::Info("HTTP Response payload is empty.");
        result._payload.Assign(CanBeNullTransfer<FixedString>(new FixedString()));
        // The previous request's body must not pass for this one's.
        if (result._returnAsChain)
            result._payloadChain.Clear();
        return;
    }
    // The chain is handed over before the text rules below, so neither the size limit nor the cut
    // at a zero byte applies to it.
    if (result._returnAsChain) {
        result._payloadChain.Claim(stream._body);
        return;
    }
    // Counts one byte beyond the body: a body of exactly MaxTextPayload bytes is refused, one byte
    // less is accepted. The refusal replaces the status taken above, while header lines and
    // location stay in the result.
    if (n + 1 > MaxTextPayload) {
        XTrace::Error("HTTP Response Payload size exceeds 100 MBs.");
        result._payload.Assign(CanBeNullTransfer<FixedString>(new FixedString()));
        result._status = Http::WebResult::StatusUnsupported;
        result._refusal = HttpReplyRefusal::TooLarge;
        result._refusalLimit = MaxTextPayload;
        return;
    }
    // Text ends at the first zero byte.
    std::string text;
    text.reserve(static_cast<size_t>(n));
    // Pieces "abc" and "d", zero, "e" give "abcd": the break leaves the whole loop, so later
    // pieces are dropped as well.
    for (SocketBuffer* piece : stream._body._list) {
        char const* start = reinterpret_cast<char const*>(piece->_buffer->_data) + piece->_pos;
        size_t count = static_cast<size_t>(piece->Unconsumed());
        void const* zero = std::memchr(start, 0, count);
        if (zero != nullptr) {
            text.append(start, static_cast<size_t>(static_cast<char const*>(zero) - start));
            break;
        }
        text.append(start, count);
    }
    result._payload.Assign(CanBeNullTransfer<FixedString>(new FixedString(text)));
}

// Reports the same refusal as the size check in OnHttpResponseParsed, but takes no body from the
// stream. The head is still passed on, so the caller sees the header lines and the location.
void Http::Session::OnHttpPayloadTooLarge()
{
    QORVA_FRAME();
    if (!EndAwaitedResponse() || _result == nullptr || _responseStream == nullptr)
        return;
    XTrace::Error("HTTP Response Payload size exceeds 100 MBs.");
    Http::WebResult& result = *_result;
    result._status = Http::WebResult::StatusUnsupported;
    result._refusal = HttpReplyRefusal::TooLarge;
    result._refusalLimit = MaxTextPayload;
    TakeResponseHead(result);
    result._payload.Assign(CanBeNullTransfer<FixedString>(new FixedString()));
}

void Http::Session::OnHttpProcessingError(int status)
{
    (void)status;
    if (!EndAwaitedResponse())
        return;
    if (_result == nullptr)
        return;
    _result->_status = Http::WebResult::StatusUnsupported;
    // Only a reply given up at a limit has a refusal to pass on; otherwise the None set by Execute
    // stands and the status alone tells of the error.
    if (_responseStream != nullptr && _responseStream->Refusal() != HttpReplyRefusal::None) {
        _result->_refusal = _responseStream->Refusal();
        _result->_refusalLimit = _responseStream->RefusalLimit();
        _result->_refusalBytes = _responseStream->ReceivedBytes();
    }
}

// Only marks the body as released; AwaitReply sends it on its next turn, outside the socket's
// event handling. Calling it with no body held back is an error of the caller and throws.
void Http::Session::ReleaseHeldPayload()
{
    QORVA_FRAME();
    if (!_bodyHeld)
        throw RuntimeException("ReleaseHeldPayload() with no body held back");
    _bodyReleased = true;
}

void Http::Session::WakeupSessionDoWork()
{
    // Held for the whole call, so neither ReplaceSocket nor the destructor can take the socket
    // away while it is being woken.
    StackLock guard(_socketLock);
    if (_socket)
        _socket->OnWorkToBeDone();
}

// Points the session at another address on the same server. Scheme and host must match, and the
// port too unless ignorePort is set. A refused address leaves the session unchanged, because _url
// is assigned only after the checks.
bool Http::Session::ChangePath(IString const& address, bool ignorePort)
{
    QORVA_FRAME();
    Url url(address);
    // Credentials in an address are never sent, nor the text after them taken for a path.
    if (!url._valid || HasUserPart(address)) {
        XTrace::Error("Invalid url: {0,s}", FormatArgs(ShownAddress(address)));
        return false;
    }
    if (url._https != _url._https || !(url._host == _url._host) || (!ignorePort && url._port != _url._port)) {
        XTrace::Error("Cannot change URL of session to different server address.");
        return false;
    }
    // The connection is to the old port: the next request must go where the address says.
    bool otherPort = url._port != _url._port;
    _url = url;
    if (otherPort)
        ReplaceSocket(Shared<Http::Session::HttpSocket>());
    return true;
}

} // namespace Qorva
