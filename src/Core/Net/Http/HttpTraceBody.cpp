/*
 * Both HttpTraceBody overloads end in HttpTraceBodyOf, which returns the head of a body and, when
 * something may be left out, a note of its size.
 */
#include "Core/Net/Http/HttpTraceBody.h"

#include <algorithm>
#include <string>

namespace Qorva {

String HttpTraceBody(char const* data, size_t size)
{
    if (data == nullptr || size == 0)
        return String("");
    return HttpTraceBodyOf(std::string_view(data, size), static_cast<int64_t>(size));
}

String HttpTraceBodyOf(std::string_view head, int64_t total, bool cut)
{
    size_t end = std::min(head.size(), HttpTraceBodyLimit);
    // With `cut` set, `total` is only a lower bound, so the note is added even when all of `head`
    // is shown.
    if (!cut && static_cast<int64_t>(end) >= total)
        return String(std::string(head.substr(0, end)));
    // Back to the start of the sequence the limit falls in.
    while (end > 0 && end < head.size() && (static_cast<unsigned char>(head[end]) & 0xC0) == 0x80)
        --end;
    // A three-byte sequence starting at offset 4095 has left `end` at 4095.
    std::string shown(head.substr(0, end));
    shown += "... (" + std::string(cut ? "at least " : "") + std::to_string(total) + (cut ? " bytes)" : " bytes in all)");
    return String(shown);
}

String HttpTraceBody(IString const& body)
{
    return HttpTraceBody(body.GetPtr(), body.IsNull() ? 0 : static_cast<size_t>(body.GetLength()));
}

} // namespace Qorva
