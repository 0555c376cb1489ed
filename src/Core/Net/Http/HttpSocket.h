// Http::Session::HttpSocket: the session's connection, a plain TCP front end or a TLS
// connection, whose events the session's caller runs on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Core/Buffers/SocketBuffer.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/RateFloor.h"
#include "Core/Net/Sockets/IClientSocketFrontEnd.h"
#include "Core/Strings/String.h"
#include "Core/Threading/AutoResetEvent.h"

namespace Qorva {

class ClientTcpSocketFrontEnd;
class IString;

// Owned by its session alone, so the back pointer to the session is a plain one: the socket
// never outlives it and never keeps it alive.
class Http::Session::HttpSocket : public IClientSocketFrontEnd
{
public:
    class HttpSslSocket;
    class HttpTcpSocket;

    static constexpr int SendPiece = 262144;
    static constexpr int64_t SendWindow = 1048576;

    explicit HttpSocket(NeverNull<Http::Session> const& session);
    ~HttpSocket() override;

    void Connect(IString const& host, int port) override;
    void SendData(NeverNullTransfer<SocketBuffer> const& buffer) override;
    // Caller's thread: sends the caller's bytes in pieces, keeping at most about SendWindow bytes
    // queued below the connection, so that a body of any size costs neither a copy of itself nor
    // a queue of its size. Runs the socket's events while it waits, and judges the pace at which
    // the connection takes the bytes by _sendWatch. False when the body did not all go out (the
    // connection failed, the response ended first, or the pace fell below the floor: _sendStalled).
    bool SendBody(unsigned char const* bytes, int length);
    // Caller's thread: the request's bytes the connection has not taken yet.
    int64_t UnsentBytes() const;
    // Caller's thread: notes the bytes the connection took by `nowMs`; false (and _sendStalled)
    // once they fell below the send watch's floor over a whole window.
    bool KeepsSendFloor(int64_t nowMs);
    void Close() override;
    void OnNewMessage() override;
    void OnReceivedData(NeverNullTransfer<SocketBuffer> const& buffer) override;
    void OnSocketError(IString const& text, int code) override;
    void OnConnected() override;
    void SetTimeout(int seconds) override;
    virtual void OnClientCertificateError();
    // Why the connection failed while a reply was awaited: the server's close, the time-out of
    // that many seconds, or the socket's words.
    String FailureWords(int timeoutSeconds) const;
    // What the TLS connection refused, or empty.
    String RefusedCertificateFingerprint() const;
    // Why it refused it (the TLS library's verify codes, its first before the others), empty when
    // it refused none.
    std::vector<long> RefusedCertificateReasons() const;

    // Caller's thread: waits for the next socket event (no longer than waitMs when that is not
    // negative) and runs the queued ones; false when the wait ended by its time, not by an event.
    // `seconds`: the idle time-out from now on (0: none).
    bool DoBlockingWork(int seconds, int64_t waitMs = -1);
    // Caller's thread: runs the queued events without waiting; true while still connected.
    bool CheckConnection();
    // Engine thread: wakes the caller.
    void OnWorkToBeDone();
    // Any thread: the events the I/O thread has queued that the caller has not run yet. A
    // peer's close that arrives while the connection is idle waits here until the next request
    // looks; read by tests that must know it has arrived.
    int QueuedEvents() const;

    // Called by the inner front ends. PostWakeup (an I/O thread's notice) wakes the caller.
    void PostWakeup();
    void OnInnerSocketError(IString const& text, int code, bool peerClosed);

    Http::Session* _session;
    bool _useTls;
    HttpSslSocket* _sslSocket;
    HttpTcpSocket* _tcpSocket;
    bool _connected;
    bool _failed;
    bool _awaitingResponse;
    bool _clientCertificateMissing;
    AutoResetEvent _event;
    String _errorText;
    int _errorCode;
    // The pace of the request's body as the connection takes it (begun by SendBody at its first
    // wait for the connection; a body taken at once is never judged).
    RateFloorWatch _sendWatch;
    bool _sendStalled;
    // The request's bytes the connection had not taken when it failed.
    int64_t _unsentAtFailure;

private:
    void RunQueuedEvents();
    // The TCP connection below (under TLS, the one that carries its records).
    ClientTcpSocketFrontEnd& Transport() const;

    // Set by the first event after the caller last woke; later events ride on the same wake-up.
    std::atomic<bool> _wakePending;
    // The idle time-out last handed to the socket layer (-1: none yet).
    int _timeoutApplied;
};

} // namespace Qorva
