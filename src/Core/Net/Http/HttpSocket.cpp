#include "Core/Net/Http/HttpSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Http/HttpResponseStream.h"
#include "Core/Net/Http/ReplyClock.h"
#include "Core/Net/Sockets/ClientTcpSocketFrontEnd.h"
#include "Core/Net/Sockets/SocketLibrary.h"
#include "Core/Net/Ssl/SslConnection.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

class Http::Session::HttpSocket::HttpSslSocket : public SslConnection
{
public:
    explicit HttpSslSocket(Http::Session::HttpSocket* owner) : _owner(owner) {}
    ~HttpSslSocket() override { Close(); }

    void OnNewMessage() override { _owner->PostWakeup(); }
    void OnReceivedData(NeverNullTransfer<SocketBuffer> const& buffer) override { _owner->OnReceivedData(buffer); }
    void OnSocketError(IString const& text, int code) override
    {
        _owner->OnInnerSocketError(text, code, PeerClosedConnection());
    }
    void OnConnected() override { _owner->OnConnected(); }
    void OnClientCertificateError() override { _owner->OnClientCertificateError(); }
    void OnSocketConnected() override {}

    Http::Session::HttpSocket* _owner;
};

class Http::Session::HttpSocket::HttpTcpSocket : public ClientTcpSocketFrontEnd
{
public:
    explicit HttpTcpSocket(Http::Session::HttpSocket* owner) : _owner(owner) {}
    ~HttpTcpSocket() override { Close(); }

    void OnNewMessage() override { _owner->PostWakeup(); }
    void OnReceivedData(NeverNullTransfer<SocketBuffer> const& buffer) override { _owner->OnReceivedData(buffer); }
    void OnSocketError(IString const& text, int code) override
    {
        _owner->OnInnerSocketError(text, code, PeerClosedConnection());
    }
    void OnConnected() override { _owner->OnConnected(); }

    Http::Session::HttpSocket* _owner;
};

Http::Session::HttpSocket::HttpSocket(NeverNull<Http::Session> const& session)
    : _session(session.ptr()), _useTls(session->_url._https), _sslSocket(nullptr), _tcpSocket(nullptr),
      _connected(false), _failed(false), _awaitingResponse(false), _clientCertificateMissing(false), _errorCode(0),
      _sendWatch(session->_rateFloor), _sendStalled(false), _unsentAtFailure(0), _wakePending(false), _timeoutApplied(-1)
{
    QORVA_FRAME();
    if (_useTls) {
        _sslSocket = new HttpSslSocket(this);
        _sslSocket->_acceptInvalidCertificate = session->_acceptInvalidCertificate;
        _sslSocket->_useDefaultTrustStore = session->_useDefaultTrustStore;
        _sslSocket->_noSni = session->_disableSni;
        _sslSocket->_clientCertificate = session->_clientCertificate;
    } else {
        _tcpSocket = new HttpTcpSocket(this);
    }
}

Http::Session::HttpSocket::~HttpSocket()
{
    // The inner front ends close themselves first, so no I/O-thread notice reaches a half
    // destroyed socket.
    delete _sslSocket;
    _sslSocket = nullptr;
    delete _tcpSocket;
    _tcpSocket = nullptr;
}

String Http::Session::HttpSocket::FailureWords(int timeoutSeconds) const
{
    // An orderly end of stream is reported with the reset text too.
    if (PeerClosedConnection() || _errorText == SocketLibrary::GetErrorText(ECONNRESET))
        return String("it closed the connection without a complete reply");
    if (_errorText == SocketLibrary::GetErrorText(ETIMEDOUT)) {
        // The idle time-out while the request was still going out: the server stopped taking it.
        if (_unsentAtFailure > 0)
            return String(FixedString("it stopped taking the request: its last {0,n64} bytes were not taken within "
                                      "{1,n} seconds",
                                      FormatArgs(static_cast<long long>(_unsentAtFailure), timeoutSeconds)));
        return String(FixedString("no reply came within {0,n} seconds", FormatArgs(timeoutSeconds)));
    }
    if (!_errorText.empty())
        return String(FixedString("the connection failed: {0,s}", FormatArgs(_errorText)));
    return String("the connection failed");
}

String Http::Session::HttpSocket::RefusedCertificateFingerprint() const
{
    return _sslSocket != nullptr ? _sslSocket->_refusedFingerprint : String();
}

std::vector<long> Http::Session::HttpSocket::RefusedCertificateReasons() const
{
    return _sslSocket != nullptr ? _sslSocket->_refusedReasons : std::vector<long>();
}

void Http::Session::HttpSocket::Connect(IString const& host, int port)
{
    QORVA_FRAME();
    IClientSocketFrontEnd::Connect(host, port);
    if (_sslSocket != nullptr)
        _sslSocket->Connect(host, port);
    else
        _tcpSocket->Connect(host, port);
}

void Http::Session::HttpSocket::SendData(NeverNullTransfer<SocketBuffer> const& buffer)
{
    if (_sslSocket != nullptr)
        _sslSocket->SendData(buffer);
    else
        _tcpSocket->SendData(buffer);
}

ClientTcpSocketFrontEnd& Http::Session::HttpSocket::Transport() const
{
    return _sslSocket != nullptr ? static_cast<ClientTcpSocketFrontEnd&>(_sslSocket->_tcpSocket)
                                 : static_cast<ClientTcpSocketFrontEnd&>(*_tcpSocket);
}

int64_t Http::Session::HttpSocket::UnsentBytes() const
{
    return Transport().UnsentBytes();
}

bool Http::Session::HttpSocket::KeepsSendFloor(int64_t nowMs)
{
    if (_sendWatch.Keeps(nowMs, Transport().SentBytes()))
        return true;
    _sendStalled = true;
    return false;
}

bool Http::Session::HttpSocket::SendBody(unsigned char const* bytes, int length)
{
    QORVA_FRAME();
    ClientTcpSocketFrontEnd& transport = Transport();
    _sendStalled = false;
    int64_t const sentBefore = transport.SentBytes();
    int sent = 0;
    bool lifted = false;
    while (sent < length) {
        if (!_connected || _failed || !_awaitingResponse)
            return false;
        if (transport.UnsentBytes() >= SendWindow) {
            // Woken once half the window went out, not at its first write: each wake-up passes
            // through two threads, and a refill of a single piece would pay that for every piece.
            transport.WakeWhenUnsentBelow(SendWindow / 2);
            // The floor judges the pace while the body goes: a server that takes it slowly but
            // steadily is waited for, one that stopped taking it is given up within a window.
            if (transport.UnsentBytes() >= SendWindow / 2) {
                // A body the connection takes at once is never judged; one that waits is, from
                // its first wait, by all of it that went out.
                if (!_sendWatch.Begun())
                    _sendWatch.Begin(_session->_clock->NowMs(), sentBefore);
                // Once a look passed without the connection taking any, the idle time-out is
                // lifted and the floor alone judges the pause.
                if (!DoBlockingWork(lifted ? 0 : _session->_timeoutSeconds, RateFloorWatch::LookMs))
                    lifted = true;
                if (!KeepsSendFloor(_session->_clock->NowMs()))
                    return false;
            }
            continue;
        }
        int piece = std::min(SendPiece, length - sent);
        if (_sslSocket != nullptr) {
            if (!_sslSocket->SendBytes(bytes + sent, piece))
                return false;
        } else {
            Buffer* copy = new Buffer();
            copy->Copy(bytes + sent, piece);
            _tcpSocket->SendData(NeverNullTransfer<SocketBuffer>(new SocketBuffer(NeverNullTransfer<Buffer>(copy))));
        }
        sent += piece;
    }
    return true;
}

void Http::Session::HttpSocket::SetTimeout(int seconds)
{
    if (_sslSocket != nullptr)
        _sslSocket->SetTimeout(seconds);
    else
        _tcpSocket->SetTimeout(seconds);
}

void Http::Session::HttpSocket::Close()
{
    QORVA_FRAME();
    if (_sslSocket != nullptr)
        _sslSocket->Close();
    else
        _tcpSocket->Close();
    _connected = false;
}

void Http::Session::HttpSocket::OnNewMessage() {}

void Http::Session::HttpSocket::PostWakeup()
{
    // The caller is woken from here, not through the engine's thread: that relay cost each
    // event two more thread switches, which a reply in many pieces or many small requests paid
    // over and over. The inner front ends are closed (and their I/O thread done with them)
    // before this socket goes, so the event outlives every notice.
    if (!_wakePending.exchange(true))
        _event.Set();
}

void Http::Session::HttpSocket::OnWorkToBeDone()
{
    _event.Set();
}

int Http::Session::HttpSocket::QueuedEvents() const
{
    if (_sslSocket != nullptr)
        return _sslSocket->_tcpSocket._messages.GetCount();
    return _tcpSocket != nullptr ? _tcpSocket->_messages.GetCount() : 0;
}

void Http::Session::HttpSocket::RunQueuedEvents()
{
    if (_sslSocket != nullptr)
        _sslSocket->OnAwakeProcessNewMessages();
    else
        _tcpSocket->OnAwakeProcessMessages();
}

bool Http::Session::HttpSocket::DoBlockingWork(int seconds, int64_t waitMs)
{
    QORVA_FRAME();
    // Before the connected notice the socket layer ignores a time-out; its own 20-second
    // connect limit applies then.
    if (_connected && seconds != _timeoutApplied) {
        SetTimeout(seconds);
        _timeoutApplied = seconds;
    }
    bool woken = true;
    if (waitMs < 0)
        _event.Wait();
    else
        woken = _event.WaitMs(static_cast<unsigned>(std::clamp<int64_t>(waitMs, 1, INT32_MAX)));
    // Cleared before the queue is read: an event queued from here on posts a wake-up of its own.
    _wakePending.store(false);
    RunQueuedEvents();
    return woken;
}

bool Http::Session::HttpSocket::CheckConnection()
{
    QORVA_FRAME();
    if (!_connected)
        return false;
    RunQueuedEvents();
    return _connected;
}

void Http::Session::HttpSocket::OnConnected()
{
    _connected = true;
}

void Http::Session::HttpSocket::OnReceivedData(NeverNullTransfer<SocketBuffer> const& buffer)
{
    SocketBuffer* data = buffer.ptr();
    Http::Session::HttpResponseStream* stream = _session->_responseStream;
    if (stream == nullptr || !_connected || _failed) {
        delete data;
        return;
    }
    stream->AddData(NeverNullTransfer<SocketBuffer>(data));
}

void Http::Session::HttpSocket::OnInnerSocketError(IString const& text, int code, bool peerClosed)
{
    _peerClosed = peerClosed;
    OnSocketError(text, code);
}

void Http::Session::HttpSocket::OnSocketError(IString const& text, int code)
{
    QORVA_FRAME();
    Http::Session::HttpResponseStream* stream = _session->_responseStream;
    // Only the peer's orderly close ends a body that runs to the close; a reset or an idle
    // time-out would pass a cut-off body for a complete one.
    if (_awaitingResponse && stream != nullptr && _peerClosed && stream->IsReadingToClose()) {
        stream->OnConnectionClosed();
        Close();
        _session->OnHttpResponseParsed();
        return;
    }
    _errorText = text;
    _errorCode = code;
    // Before the close, which queues a TLS alert of its own that never goes.
    _unsentAtFailure = UnsentBytes();
    _connected = false;
    _failed = true;
    _awaitingResponse = false;
    Close();
}

void Http::Session::HttpSocket::OnClientCertificateError()
{
    QORVA_FRAME();
    XTrace::Error("Client Certificate was not availabe for server {0,s}:{1,n}.", FormatArgs(_host, _port));
    _clientCertificateMissing = true;
    _failed = true;
    _connected = false;
    _awaitingResponse = false;
    Close();
}

} // namespace Qorva
