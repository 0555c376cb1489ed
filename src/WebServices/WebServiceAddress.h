// How the web-service clients compare and write the addresses a service redirects them to.
#pragma once

#include "Core/Strings/String.h"

namespace Qorva {

class IString;

// Equal apart from ASCII letter case.
bool SameAddress(IString const& a, IString const& b);
// The address a client appends its request paths ("/negotiateProtocol") to: without the '/'s it
// ends in, so that no path it sends holds "//".
String BaseForPaths(IString const& address);

} // namespace Qorva
