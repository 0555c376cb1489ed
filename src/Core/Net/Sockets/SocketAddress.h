// SocketAddress: a remote endpoint (host text and port) and its resolution to one
// IPv4 or IPv6 socket address.
#pragma once

#include <netinet/in.h>
#include <string>

#include "Core/Strings/String.h"

namespace Qorva {

class IString;

class SocketAddress
{
public:
    SocketAddress(IString const& host, int port);
    virtual ~SocketAddress();

    // Resolves through the process's socket library; true when an address was found.
    bool Resolve();

    String _host;
    int _port;
    bool _resolved;
    // The system's cause of the last failed resolution, when it gave one (empty otherwise).
    std::string _resolveFailure;
    // The resolver's words when it refused the name outright: no address is known for it, or it
    // is no name it looks up (a name no DNS label takes). No later try mends that.
    std::string _nameRefusal;
    int _family;
    bool _isIPv6;
    sockaddr_in _ipv4Address;
    sockaddr_in6 _ipv6Address;
};

} // namespace Qorva
