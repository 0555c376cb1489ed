// StaticString's shared empty text.
#include "Core/Strings/StaticString.h"

namespace Qorva {

constinit const StaticString StaticString::EmptyString("");

} // namespace Qorva
