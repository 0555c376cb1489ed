// Http: the engine behind the blocking HTTP/1.1 sessions: a thread that keeps the list of live
// sessions and relays the wake-ups posted to it (a session's own socket wakes its caller
// directly); also the caller-owned result and the text body.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Core/Async/Message.h"
#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/Queues/MessageQueue.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Lock.h"
#include "Core/Threading/Thread.h"

namespace Qorva {

class IString;
class StaticState;

// Made only by StaticState::GetHttp; a caller keeps one engine for all the sessions it makes.
// The engine lives while any holder (its creator, the sessions it serves) holds it, and must
// not be destroyed on its own thread.
class Http : public Thread
{
public:
    class Session;
    class WebResult;
    class Utf8NetworkBuffer;
    class Cookie;
    class CookieManager;
    class SessionReference;
    class HttpThreadMessage;
    class HttpOnWakeupMsg;
    class BodySink;
    class FileBodySink;
    class JsonBodySink;

    // What a POST carries when its session has no header text of its own.
    static constexpr char const* DefaultContentType = "Content-Type: text/xml; charset=\"utf-8\"\r\n";

    Http();
    ~Http() override;

    void LoadMethods();
    // Both on the caller's thread. Registration is immediate, so a session destroyed right
    // after its first request leaves nothing behind in the list.
    void RegisterSession(NeverNull<Http::Session> const& session);
    void UnregisterSession(NeverNull<Http::Session> const& session);
    // The registered session with this id, or null. The pointer is only safe to use while the
    // caller holds _sessionsLock (the session's destructor unregisters under it).
    CanBeNull<Http::Session> LookupSession(uint32_t id);
    // Any thread: queues a wake-up for the session with this id. The id,
    // never the address, travels, so a wake-up for a destroyed session finds nothing.
    void PostWakeup(uint32_t sessionId);

    Shared<StaticState> _state;
    String _defaultContentType;
    Lock _sessionsLock;
    List<Http::SessionReference> _sessions;
    MessageQueue _queue;
    AutoResetEvent _wakeEvent;
    AutoResetEvent _stoppedEvent;
    std::atomic<bool> _stop;

protected:
    void DoWork() override;

private:
    friend class HttpOnWakeupMsg;
    void WakeSession(uint32_t id);
};

class Http::SessionReference
{
public:
    SessionReference(Http::Session* session, uint32_t id) : _session(session), _id(id) {}

    Http::Session* _session;
    uint32_t _id;
};

class Http::HttpThreadMessage : public Message
{
public:
    explicit HttpThreadMessage(Http* engine) : _engine(engine) {}
    // Runs on the engine thread.
    virtual void Process() = 0;

    Http* _engine;
};

class Http::HttpOnWakeupMsg : public Http::HttpThreadMessage
{
public:
    HttpOnWakeupMsg(Http* engine, uint32_t sessionId) : HttpThreadMessage(engine), _sessionId(sessionId) {}
    void Process() override;

    uint32_t _sessionId;
};

// Why the session gave a reply up that was arriving: its size, its header or its pace.
enum class HttpReplyRefusal
{
    None,
    // Its body (as sent, before any inflating) went past the session's reply bound.
    TooLarge,
    // A header line past HttpResponseStream::MaxHeaderLine, or a header block past MaxHeaderBlock.
    HeaderLineTooLong,
    HeaderTooLarge,
    // It was not whole by the session's reply deadline (a request that sets one).
    TooSlow,
    // Its bytes, once they came, fell below the session's rate floor over a whole window.
    BelowRateFloor,
    // The server took the request's body below the rate floor over a whole window.
    SendStalled,
};

// Created by the caller and reusable for several calls. A request that fails keeps the payload,
// header lines and location of the last one; only the status (and the socket error code) say
// what happened.
class Http::WebResult
{
public:
    // No complete response: the connection failed or was lost, or the response never completed.
    static constexpr int StatusNoResponse = 0;
    // The session's address is not valid; nothing was sent.
    static constexpr int StatusInvalidUrl = 1;
    // No connection, or a reply this client does not accept (headers, framing, sizes).
    static constexpr int StatusUnsupported = 3;
    // The server asked for a client certificate and the session had none.
    static constexpr int StatusClientCertificateMissing = 5;

    WebResult();
    ~WebResult();
    WebResult(WebResult const&) = delete;
    WebResult& operator=(WebResult const&) = delete;

    int _status;
    // The body as text, up to its first zero byte.
    CanBeNullOwner<FixedString> _payload;
    List<String> _headerLines;
    String _location;
    // Set before the call to receive the body in _payloadChain instead (no size limit).
    bool _returnAsChain;
    SocketBufferChain _payloadChain;
    // Not owned. Set before the call: a successful (2xx) reply's body goes to the sink as it
    // arrives, of any size, and neither the text nor the chain holds it; other replies fill
    // the result as without it.
    Http::BodySink* _bodySink;
    // The bytes the last request gave the sink.
    int64_t _sinkBytes;
    // Set before the call: the caller reads no body of a successful reply either, so it is kept
    // as an error's is, up to Http::Session::MaxUnusedBody bytes.
    bool _bodyUnused;
    // The last reply's body went past what is kept of one the caller does not read (an error's
    // among them): the payload holds its first bytes, the rest was not read and the connection
    // was closed. _cutBodyLength: the body's length as far as it was known then (its
    // Content-Length, else the bytes that had come).
    bool _bodyCut;
    int64_t _cutBodyLength;
    // 1000 when the TLS connection refused the server's certificate (POST forms only).
    int _socketErrorCode;
    // Why no connection could be made for the request (the socket's words: the name not
    // resolved, the connection refused, the TLS handshake failed); empty when one was made or
    // reused.
    String _connectFailure;
    // Why a request that had a connection got no complete reply (the server's close, the
    // time-out, the socket's words); empty when a reply came or no connection was made.
    String _failure;
    // The SHA-256 fingerprint of the server certificate the connection refused (any request
    // kind); empty when none was refused.
    String _refusedCertificateFingerprint;
    // Why it was refused: the TLS library's verify codes (X509_V_ERR_...), every reason found;
    // empty when none was.
    std::vector<long> _refusedCertificateReasons;
    // The resolver refused the host's name outright (any request kind): no retry mends it.
    bool _nameRefused;
    // The session gave the last reply up unread (None when it did not); what it held it to (the
    // reply bound in bytes, the deadline in seconds, the rate floor in bytes a second), and what
    // had come by then, in how long (for the floor: what moved in the window judged, and its
    // length).
    HttpReplyRefusal _refusal;
    int64_t _refusalLimit;
    int64_t _refusalBytes;
    int64_t _refusalMs;
    // The reply bound the last request ran under (0: none beyond the layer's own): a compressed
    // body is inflated no further than it.
    int64_t _replyBound;
};

// Where a response body is written as it arrives. Every call comes from the session's caller
// thread inside Get or Post; a false return ends the request as an unsupported reply.
class Http::BodySink
{
public:
    virtual ~BodySink() = default;

    // A successful reply's body begins (also an empty one), after these header lines: what an
    // earlier reply wrote is dropped.
    virtual bool Begin(List<String> const& headerLines) = 0;
    // The body's next bytes, in order.
    virtual bool Write(unsigned char const* bytes, int count) = 0;
    // The body arrived whole.
    virtual bool End() = 0;
};

// A request body made from a text: its bytes as stored (the system's texts are UTF-8 already).
class Http::Utf8NetworkBuffer
{
public:
    explicit Utf8NetworkBuffer(IString const& text);

    // Writes every byte at the offset, growing the target when needed.
    void CopyToBuffer(NeverNull<Buffer> const& target, int offset) const;
    int GetLength() const { return _length; }

    Buffer _buffer;
    int _length;
};

} // namespace Qorva
