// The pieces of the system's JSON text form shared by the node writer and the tape writer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Qorva {

// Hands written text on; false stops the writing.
using JsonTextSink = std::function<bool(char const*, size_t)>;
// A writer with a sink hands its text over whenever it has grown to this size.
constexpr size_t JsonWritePiece = 1048576;

// Names and values alike: a quote or a control byte must not end the string early or make the
// document unreadable, so every control byte is escaped.
void AppendJsonEscaped(std::string& out, std::string_view text);
void AppendJsonInteger(std::string& out, int64_t value);
// Two decimals; a value with no JSON spelling (infinite, not a number) is written as 0 with a
// Warn line naming its member.
void AppendJsonDouble(std::string& out, double value, std::string_view name);
// Hands `out` to the sink once it has grown to a piece; false when the sink said stop.
bool FlushJsonPiece(std::string& out, JsonTextSink const* sink);

} // namespace Qorva
