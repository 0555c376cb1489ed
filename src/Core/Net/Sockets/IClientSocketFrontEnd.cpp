/*
 * Remembers the host and port of a connection and clears the peer-closed mark whenever Connect
 * starts another one.
 */
#include "Core/Net/Sockets/IClientSocketFrontEnd.h"

namespace Qorva {

IClientSocketFrontEnd::IClientSocketFrontEnd() : _port(0), _peerClosed(false) {}

IClientSocketFrontEnd::~IClientSocketFrontEnd() = default;

void IClientSocketFrontEnd::Connect(IString const& host, int port)
{
    _host.Copy(host);
    _port = port;
    _peerClosed = false;
}

} // namespace Qorva
