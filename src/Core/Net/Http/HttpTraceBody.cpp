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

String HttpTraceBodyOf(std::string_view head, int64_t total)
{
    size_t cut = std::min(head.size(), HttpTraceBodyLimit);
    if (static_cast<int64_t>(cut) >= total)
        return String(std::string(head.substr(0, cut)));
    // Back to the start of the sequence the limit falls in.
    while (cut > 0 && cut < head.size() && (static_cast<unsigned char>(head[cut]) & 0xC0) == 0x80)
        --cut;
    std::string shown(head.substr(0, cut));
    shown += "... (" + std::to_string(total) + " bytes in all)";
    return String(shown);
}

String HttpTraceBody(IString const& body)
{
    return HttpTraceBody(body.GetPtr(), body.IsNull() ? 0 : static_cast<size_t>(body.GetLength()));
}

} // namespace Qorva
