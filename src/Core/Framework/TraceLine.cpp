#include "Core/Framework/TraceLine.h"

#include "Core/Encoding/Utf8Check.h"

namespace Qorva {

namespace {

// Whether the line feed at `at` is one the line builder made a continuation of.
bool IsContinuation(char const* bytes, size_t at, size_t count)
{
    if (count - at - 1 < TraceContinuationIndent)
        return false;
    for (size_t i = at + 1; i <= at + TraceContinuationIndent; ++i)
        if (bytes[i] != ' ')
            return false;
    return true;
}

} // namespace

void AppendEscapedTraceLine(std::string& out, string_span const& line)
{
    char const* const bytes = line.data();
    size_t const count = line.size();
    // Nearly every line is printable ASCII, with at most the builder's continuations: copied as
    // it is after one look at each byte.
    size_t at = 0;
    while (at < count) {
        unsigned char const byte = static_cast<unsigned char>(bytes[at]);
        if ((byte >= 0x20 && byte < 0x7F) || byte == '\t')
            ++at;
        else if (byte == '\n' && IsContinuation(bytes, at, count))
            at += 1 + TraceContinuationIndent;
        else
            break;
    }
    out.append(bytes, at);
    // The rest, cut at each line feed that is no continuation: kept, it would let a host's text
    // start a line that reads as the trace's own.
    size_t start = at;
    for (; at < count; ++at) {
        if (bytes[at] != '\n' || IsContinuation(bytes, at, count))
            continue;
        AppendEscapedBytes(out, bytes + start, at - start, TerminalEscapes);
        out += "\\x0A";
        start = at + 1;
    }
    AppendEscapedBytes(out, bytes + start, count - start, TerminalEscapes);
}

} // namespace Qorva
