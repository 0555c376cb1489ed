// What a reply's body says, read safely: its Content-Encoding, the limit a compressed body may
// inflate to, and the bounded text of a body for the trace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Containers/List.h"
#include "Core/Net/Http/Http.h"
#include "Core/Strings/String.h"

namespace Qorva {

class SocketBufferChain;

enum class HttpContentEncoding { Identity, Gzip, Deflate, Other };

// The Content-Encoding of the response header lines (name case-insensitive, value trimmed);
// Identity when none is given.
HttpContentEncoding ReplyContentEncoding(List<String> const& headerLines);

// A compressed body inflates to at most 64 times its size, and never beyond 1 GiB: a small
// reply must not make the reader inflate (and hold) without end.
inline constexpr int64_t MaxInflateRatio = 64;
inline constexpr int64_t MaxInflatedBytes = 1LL << 30;
int64_t InflateLimitFor(int64_t compressedBytes);
// The text the trace shows when a body went past that limit: the limit, and the bytes inflated
// when inflating stopped (past the limit, and less than the whole when the body is larger).
inline constexpr char const* InflateLimitText =
    "The decompressed reply exceeds its limit of {0,n64} bytes: inflating stopped at {1,n64} bytes.";

// The body held in the chain as the trace shows it (HttpTraceBody): a gzip or deflate body is inflated first
// (within InflateLimitFor its size, consuming the chain), so that the trace holds text, not
// compressed bytes; any other body is left in the chain.
// `cutLength`, when positive: the session kept only the head of a body at least that long.
String ChainBodyForTrace(SocketBufferChain& chain, HttpContentEncoding encoding, int64_t cutLength = 0);

// The body of the result (its chain, else its text) as the trace shows it, said cut short
// where the session kept only its head.
String ResultBodyForTrace(Http::WebResult& result);
// A text made of the result's body (a masked copy of it) as the trace shows it, said cut short
// where the session kept only the body's head.
String BodyTextForTrace(IString const& text, Http::WebResult const& result);

} // namespace Qorva
