// How the web-service clients compare and write the addresses a service redirects them to.
#pragma once

#include <string_view>

#include "Core/Strings/String.h"

namespace Qorva {

class IString;

// Equal apart from ASCII letter case.
bool SameAddress(IString const& a, IString const& b);
// The address a client appends its request paths ("/negotiateProtocol") to: without the '/'s its
// path ends in, so that no path it sends holds "//"; its query stays.
String BaseForPaths(IString const& address);
// The address of a request: the base's path followed by `path` (which may hold a query of its
// own), then the base's query, which a service that redirects the client to it expects on every
// request ("https://h/api?q=1" and "/negotiateProtocol" give "https://h/api/negotiateProtocol?q=1").
String AddressForPath(IString const& base, std::string_view path);

} // namespace Qorva
