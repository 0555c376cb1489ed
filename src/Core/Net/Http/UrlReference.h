// UrlReference: the address a reference names when read against the address it came from, as
// RFC 3986 (section 5) reads it: what a Location header or a service's redirect field holds.
#pragma once

#include "Core/Strings/String.h"

namespace Qorva {

class IString;
class Url;

// The absolute address `reference` names against `base` (a valid Url): a reference with a scheme
// as written; one starting "//" on another server of the base's scheme; "/path", "path",
// "../path", "?query" and "#fragment" on the base's server, dot segments removed. The base's port
// is written unless it is its scheme's own. What the result holds is for Url and the redirect rule
// to judge: nothing is refused here. With a base that is not valid the reference comes back as
// written.
String ResolveReference(Url const& base, IString const& reference);

} // namespace Qorva
