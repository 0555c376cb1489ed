// IClientSocketFrontEnd: the owner-side face of one client connection (plain TCP or TLS).
#pragma once

#include "Core/Buffers/SocketBuffer.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/String.h"

namespace Qorva {

class IString;

class IClientSocketFrontEnd
{
public:
    IClientSocketFrontEnd();
    virtual ~IClientSocketFrontEnd();

    IClientSocketFrontEnd(IClientSocketFrontEnd const&) = delete;
    IClientSocketFrontEnd& operator=(IClientSocketFrontEnd const&) = delete;

    // Every implementation calls this first: it remembers the host and port.
    virtual void Connect(IString const& host, int port);
    virtual void SendData(NeverNullTransfer<SocketBuffer> const& buffer) = 0;
    virtual void Close() = 0;
    // Runs on an I/O thread: only wake the owner's thread here.
    virtual void OnNewMessage() = 0;
    virtual void OnReceivedData(NeverNullTransfer<SocketBuffer> const& buffer) = 0;
    virtual void OnSocketError(IString const& text, int code) = 0;
    virtual void OnConnected() = 0;
    virtual void SetTimeout(int seconds) = 0;

    // True when the error being (or last) reported is the peer's orderly close of the
    // connection (end of stream) rather than a failure. Its text stays the reset text, so
    // a reader of close-delimited data asks this before it takes the data as complete.
    bool PeerClosedConnection() const { return _peerClosed; }

    String _host;
    int _port;

protected:
    bool _peerClosed;
};

} // namespace Qorva
