/*
 * Cuts a host's text for a notice, either here through CutQuote or on the host, where
 * CutFirstLineCommand's awk prints a byte count and a cut line that QuoteOf reads back. Both ways
 * end in MarkCut.
 */
#include "Collecting/Unix/HostQuote.h"

#include <cstdlib>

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

std::string CutFirstLineCommand(std::string const& producer)
{
    // In the C locale awk counts bytes, whatever the login's locale.
    return producer + " | LC_ALL=C awk 'NR == 1 { print length($0); print substr($0, 1, " + std::to_string(QuoteLimit) +
           "); exit }'";
}

std::string QuoteOf(std::vector<std::string> const& lines)
{
    // The count must be 1 to 19 digits and nothing else: a value that long always fits uint64_t,
    // so strtoull never saturates.
    if (lines.size() < 2 || lines[0].empty() || lines[0].size() > 19 ||
        lines[0].find_first_not_of("0123456789") != std::string::npos)
        return std::string();
    return MarkCut(lines[1], std::strtoull(lines[0].c_str(), nullptr, 10));
}

} // namespace Qorva
