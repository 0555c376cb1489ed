// ClientSocket: the I/O thread's record of one client TCP connection.
#pragma once

#include <cstdint>

#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/FixedString.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

class ClientTcpSocketFrontEnd;

class ClientSocket
{
public:
    // Idle time-out of a new record, in seconds.
    static constexpr int64_t DefaultIdleTimeoutSeconds = 30;
    // Seconds an unanswered connect may take before it fails with a time-out; a process-wide
    // setting (20 unless changed, which only tests do).
    static constexpr int64_t DefaultConnectTimeoutSeconds = 20;
    static int64_t ConnectTimeoutSeconds();
    static void SetConnectTimeoutSeconds(int64_t seconds);

    explicit ClientSocket(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd);
    ~ClientSocket();

    ClientSocket(ClientSocket const&) = delete;
    ClientSocket& operator=(ClientSocket const&) = delete;

    void Close();
    // I/O thread: `count` bytes of the send chain reached the socket; the front end hears of it
    // while it is still attached.
    void NoteSent(int count);
    // I/O thread: the front end holds as much received data as it may before it takes it in,
    // so the socket is not read for now. A paused socket does not count as idle: it waits
    // for this side, not for the peer.
    bool ReceivePaused();

    // Whole seconds of a clock that never jumps; every time stamp of a socket is taken from it.
    static int64_t Now();

    ClientTcpSocketFrontEnd* _frontEnd;
    bool _hasError;
    FixedString _errorText;
    // The code its owner is told with _errorText (SocketLibrary::NameRefusedCode, or 0).
    int _errorCode = 0;
    uint32_t _id;
    SocketBufferChain _sendChain;
    // Reading began (once the connection was made).
    bool _receiving;
    bool _sendPending;
    bool _connected;
    bool _closeAfterSend;
    int _socket;
    int64_t _connectStart;
    bool _detached;
    Lock _lock;
    int64_t _lastActivity;
    // Seconds; 0 means none.
    int64_t _idleTimeout;
    // The peer closed the connection in order (end of stream) rather than failing it.
    bool _peerClosed;
};

} // namespace Qorva
