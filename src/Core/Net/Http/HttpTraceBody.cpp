#include "Core/Net/Http/HttpTraceBody.h"

#include <string>

namespace Qorva {

String HttpTraceBody(char const* data, size_t size)
{
    if (data == nullptr || size == 0)
        return String("");
    if (size <= HttpTraceBodyLimit)
        return String(std::string(data, size));
    size_t cut = HttpTraceBodyLimit;
    // Back to the start of the sequence the limit falls in.
    while (cut > 0 && (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80)
        --cut;
    std::string shown(data, cut);
    shown += "... (" + std::to_string(size) + " bytes in all)";
    return String(shown);
}

String HttpTraceBody(IString const& body)
{
    return HttpTraceBody(body.GetPtr(), body.IsNull() ? 0 : static_cast<size_t>(body.GetLength()));
}

} // namespace Qorva
