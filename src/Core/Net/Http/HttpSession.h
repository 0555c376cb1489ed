// Http::Session: one server address, its connection, its cookies and the blocking Get and Post.
#pragma once

#include <cstdint>
#include <string_view>

#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/SocketBuffer.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/Net/Http/Http.h"
#include "Core/Net/Http/HttpCookieManager.h"
#include "Core/Net/Http/RateFloor.h"
#include "Core/Net/Http/Url.h"
#include "Core/Strings/String.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

class Credentials;
class IString;
class ReplyClock;
class Secret;
class SslCertificate;
class StaticState;
class StringCat;

// Always owned through Shared<Http::Session>. One caller thread at a time; every byte of
// HTTP and TLS work runs on that thread inside Get and Post.
class Http::Session : public SharedFromThis<Http::Session>
{
public:
    class HttpSocket;
    class HttpResponseStream;

    // Bodies of 100 MB or more are refused as text (a chain result has no limit).
    static constexpr int MaxTextPayload = 104857600;
    // What is kept of a body the caller does not read: an error's (every status outside 2xx) or
    // a successful one the result marks unused. Enough for a SOAP fault or an error's JSON and for
    // the trace; past it the reply ends and the connection is closed, so that a server sending
    // more, or without end, costs no memory and no time.
    static constexpr int MaxUnusedBody = 262144;

    Session(Url const& url, Shared<Http> const& engine);
    ~Session() override;

    Session(Session const&) = delete;
    Session& operator=(Session const&) = delete;

    // A non-empty accept text becomes the Accept header, a non-empty authorization text the
    // Authorization value.
    void Get(Http::WebResult& result, IString const& accept, IString const& authorization);
    // Basic authentication; the password is unmasked only while "user:password" is formatted.
    void Get(Http::WebResult& result, IString const& accept, IString const& user, Secret& password);
    // Basic authentication with the credentials' user name (without its domain) and password.
    void Get(Http::WebResult& result, IString const& accept, Credentials const& credentials);
    void Post(Http::WebResult& result, Http::Utf8NetworkBuffer const& body, IString const& authorization);
    void Post(Http::WebResult& result, Http::Utf8NetworkBuffer const& body, IString const& user, Secret& password);
    void Post(Http::WebResult& result, Http::Utf8NetworkBuffer const& body, Credentials const& credentials);
    // The first `length` bytes of the Buffer, never compressed.
    void Post(Http::WebResult& result, Buffer& body, int length, IString const& authorization);

    // Points the session at another address of the same server; false (and an Error line)
    // for an invalid address or another scheme, host or (unless ignorePort) port. Another port
    // drops the connection: the next request connects to the new one.
    bool ChangePath(IString const& address, bool ignorePort);
    NeverNull<Http::Session> GetThis();

    // The whole request as one buffer (its head alone while "Expect: 100-continue" holds the
    // body back). A POST's body stays borrowed by the session until the next request is built.
    NeverNullTransfer<SocketBuffer> BuildHttpRequest(IString const& accept, IString const& authorization);
    NeverNullTransfer<SocketBuffer> BuildHttpRequest(Http::Utf8NetworkBuffer const& body, IString const& authorization);
    NeverNullTransfer<SocketBuffer> BuildHttpRequest(Buffer& body, int length, IString const& authorization);

    // "Basic " and the Base64 of "user:password"; the plain pair is wiped once encoded.
    static String BasicAuthorization(IString const& user, Secret& password);
    // The Accept value names the media range "*/*" (with or without parameters).
    static bool AcceptsAnyMediaType(std::string_view accept);

    // Called by the response reader.
    void OnHttpResponseParsed();
    void OnHttpProcessingError(int status);
    // The body is too large to be kept as text: the request ends as an unsupported reply with
    // an empty payload.
    void OnHttpPayloadTooLarge();
    // The interim reply came: the body held back for "Expect: 100-continue" goes out next;
    // RuntimeException when none is held.
    void ReleaseHeldPayload();
    bool HasHeldPayload() const { return _bodyHeld; }
    std::string_view HeldPayload() const
    {
        return _bodyHeld ? std::string_view(reinterpret_cast<char const*>(_body), static_cast<size_t>(_bodyLength))
                         : std::string_view();
    }
    // Called by the engine thread with the engine's session lock held.
    void WakeupSessionDoWork();

    Http::CookieManager _cookies;
    Shared<Http> _http;
    Url _url;
    Shared<StaticState> _state;
    // Put verbatim into every request (each header ended by CR LF); for POST it replaces the
    // default Content-Type text.
    String _customHeaders;
    String _location;
    SslCertificate* _clientCertificate;
    Http::Session::HttpResponseStream* _responseStream;
    Shared<Http::Session::HttpSocket> _socket;
    Http::WebResult* _result;
    uint32_t _id;
    bool _registered;
    bool _acceptInvalidCertificate;
    // Verify the server against the default trust store, not the meta tag's chain: for peers
    // the collector's maker does not vouch for (storage arrays).
    bool _useDefaultTrustStore;
    // The request in flight named the range "*/*" in its Accept value: the reply's Content-Type is
    // then not checked (archive downloads); every other request keeps the check.
    bool _acceptsAnyContentType;
    bool _closeAfterResponse;
    bool _expectContinue;
    bool _continueReceived;
    bool _gzipPayload;
    // The idle time-out while a reply is awaited and none of it came ("no reply came within N
    // seconds"); from the reply's first byte its pace is judged instead.
    int _timeoutSeconds;
    // The most bytes of a body the caller reads (text or chain) that the session takes; past it
    // the reply is refused at once and nothing of it is kept. 0: the layer's own limits alone.
    // A body written to a sink has a bound of its own; one the caller does not read is kept up
    // to MaxUnusedBody, or up to this bound when that is smaller.
    int64_t _replyBound;
    // From the moment the request is out, the time the whole reply may take; 0: none. Only a
    // wait that has a total bound of its own sets it: every other reply is judged by its pace.
    int _replyDeadlineSeconds;
    // The least pace of a request's body as the server takes it and of a reply once its first
    // byte came: below it over a whole window the request is given up. Until the reply's first
    // byte, the idle time-out says that none came.
    RateFloor _rateFloor;
    // What the deadline is measured by (the state's clock when it has one).
    ReplyClock const* _clock;
    // Non-zero: the TLS connection sends no server name. Otherwise a host name is sent, an IP
    // literal never.
    int _disableSni;

private:
    enum class RequestKind { Get, PostText, PostBytes };
    class BodyScope;

    template <class Build> void Execute(Http::WebResult& result, RequestKind kind, Build const& build);
    bool Connect(Http::WebResult& result, RequestKind kind);
    void ReplaceSocket(Shared<Http::Session::HttpSocket> const& socket);
    void AppendCommonLines(StringCat& text);
    void ChooseHeaderText(IString const& headerText);
    NeverNullTransfer<SocketBuffer> Assemble(StringCat const& head, unsigned char const* body, int length);
    // The request heads; a POST's body is left in _body for the sender.
    NeverNullTransfer<SocketBuffer> BuildHead(IString const& accept, IString const& authorization);
    NeverNullTransfer<SocketBuffer> BuildHead(Http::Utf8NetworkBuffer const& body, IString const& authorization);
    NeverNullTransfer<SocketBuffer> BuildHead(Buffer& body, int length, IString const& authorization);
    // The head followed by the body unless it is held back.
    NeverNullTransfer<SocketBuffer> WithBody(NeverNullTransfer<SocketBuffer> const& head);
    void ForgetBody();
    void AppendCookieLine(StringCat& text);
    // The request line and the lines every POST starts with; returns the header text to add.
    String StartPost(StringCat& text);
    // The cookie line and the blank line; the body is borrowed, and held back while an
    // "Expect: 100-continue" waits for the interim reply.
    NeverNullTransfer<SocketBuffer> FinishPost(StringCat& text, unsigned char const* body, int length);
    // False when no response is awaited (a late or second report); otherwise ends the wait.
    bool EndAwaitedResponse();
    // Moves the header lines and the location of the response into the result.
    void TakeResponseHead(Http::WebResult& result);
    // Waits for the reply until it is whole, its deadline passes or the bytes either way fall
    // below the floor; the held body goes out when released. False when the body did not all go
    // out.
    bool AwaitReply(Http::WebResult& result, Http::Session::HttpSocket& socket, bool bodySent);
    // Sends the body in pieces; a body the server stopped taking gives the request up.
    bool SendBody(Http::WebResult& result, Http::Session::HttpSocket& socket);
    // One look at the pace either way (`sending`: the last of a large body is still going out;
    // `received`: the reply's bytes so far): false once either fell below the floor over a whole
    // window, the request then given up.
    bool KeepsPace(Http::WebResult& result, Http::Session::HttpSocket& socket, RateFloorWatch& pace, int64_t now,
                   int64_t received, bool sending);
    // Ends the wait for a reply given up for its pace, with what it was held to and what moved.
    void GiveUpSlow(Http::WebResult& result, Http::Session::HttpSocket& socket, HttpReplyRefusal why,
                    int64_t limit, int64_t bytes, int64_t ms);

    // Guards _socket between the caller's thread and the engine thread's wake-ups.
    Lock _socketLock;
    // The body of the request being sent: the caller's bytes (or _compressedBody), read while
    // Get or Post runs; never copied whole.
    unsigned char const* _body;
    int _bodyLength;
    bool _bodyHeld;
    // The interim reply released the held body; the request loop sends it.
    bool _bodyReleased;
    Buffer _compressedBody;
};

} // namespace Qorva
