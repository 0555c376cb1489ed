// How much of a server's response body the trace gets: a server may answer an error with a
// whole page (or a megabyte of it), and the clients retry; the trace keeps the head of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Core/Strings/String.h"

namespace Qorva {

// The most bytes of one body that reach the trace.
inline constexpr size_t HttpTraceBodyLimit = 4096;

// The body as the trace shows it: whole when it fits, otherwise its first HttpTraceBodyLimit bytes
// (never cutting a UTF-8 sequence) followed by "... ({0,n} bytes in all)".
String HttpTraceBody(char const* data, size_t size);
String HttpTraceBody(IString const& body);
// The same for a body of `total` bytes of which `head` holds the first ones (at least
// HttpTraceBodyLimit + 1 of them where there are that many, so that the cut keeps a UTF-8
// sequence whole). `cut`: the body was read only up to a limit, `total` bytes of it, and
// goes on: "... (at least {0,n} bytes)", whatever the length shown.
String HttpTraceBodyOf(std::string_view head, int64_t total, bool cut = false);

} // namespace Qorva
