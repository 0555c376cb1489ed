// The writer of the system's JSON text form, for built nodes and for parsed documents still on
// their tape alike.
#pragma once

#include <string>

#include "Core/Json/JsonText.h"

namespace Qorva {

class Json;

// Writes the node (with its name prefix when it has a name) to `out`; with a sink, the text is
// handed over in pieces as it grows. False as soon as the sink returns false. A value of type
// 0 or of a type outside the table throws RuntimeException "Unknown Json type:<n>".
bool WriteJsonTree(Json const& root, std::string& out, JsonTextSink const* sink);

} // namespace Qorva
