/*
 * Hands the WWID line on unless it reports an error; empty text passes too.
 */
#include "Collecting/Unix/HpUx/Parse/ScsimgrWwid.h"

namespace Qorva {

std::optional<std::string> ParseScsimgrWwid(string_span firstLine)
{
    if (firstLine.contains("ERROR"))
        return std::nullopt;
    return firstLine.std_str();
}

} // namespace Qorva
