/*
 * Starts an endpoint with zeroed addresses and no result, then hands the object itself to the
 * process's socket library, which writes the outcome into its fields; Resolve just reads _resolved
 * back afterwards.
 */
#include "Core/Net/Sockets/SocketAddress.h"

#include <cstring>

#include "Core/Framework/StaticState.h"
#include "Core/Net/Sockets/SocketLibrary.h"

namespace Qorva {

SocketAddress::SocketAddress(IString const& host, int port)
    : _host(host), _port(port), _resolved(false), _family(0), _isIPv6(false)
{
    std::memset(&_ipv4Address, 0, sizeof(_ipv4Address));
    std::memset(&_ipv6Address, 0, sizeof(_ipv6Address));
}

SocketAddress::~SocketAddress() = default;

bool SocketAddress::Resolve()
{
    Shared<SocketLibrary> library = StaticState::GetSocketLibrary();
    library->ResolveSocketAddress(NeverNull<SocketAddress>(this, __LINE__));
    return _resolved;
}

} // namespace Qorva
