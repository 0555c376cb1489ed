// How the web-service clients compare and write the addresses a service redirects them to.
#pragma once

#include "Core/Strings/String.h"

namespace Qorva {

class IString;
class Url;

// Equal apart from ASCII letter case.
bool SameAddress(IString const& a, IString const& b);
// The text of a resolved address: an absolute one as the service wrote it, else the scheme,
// host, port (unless the scheme's own) and path, so a relative redirect keeps the port.
String AddressText(Url const& resolved, IString const& written);

} // namespace Qorva
