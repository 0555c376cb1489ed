#include "Collecting/Unix/HostQuote.h"

namespace Qorva {

std::string MarkCut(std::string const& text, uint64_t length)
{
    if (length <= QuoteLimit)
        return text;
    return text.substr(0, QuoteLimit) + "... (cut, " + std::to_string(length) + " bytes in all)";
}

std::string CutQuote(std::string const& text)
{
    return MarkCut(text, text.size());
}

} // namespace Qorva
