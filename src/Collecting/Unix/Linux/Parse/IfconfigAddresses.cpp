// IfconfigAddresses: the addresses worth recording.
#include "Collecting/Unix/Linux/Parse/IfconfigAddresses.h"

#include "Core/Strings/string_span.h"

namespace Qorva {

std::vector<std::string> IfconfigInetWords(std::vector<std::string> const& lines)
{
    std::vector<std::string> words;
    constexpr char const* Blanks = " \t";
    for (std::string const& line : lines) {
        if (line.find("inet") == std::string::npos)
            continue;
        size_t const first = line.find_first_not_of(Blanks);
        size_t const gap = line.find_first_of(Blanks, first);
        size_t const second = line.find_first_not_of(Blanks, gap);
        // awk prints an empty line for a line of one word.
        if (second == std::string::npos) {
            words.emplace_back();
            continue;
        }
        size_t const end = line.find_first_of(Blanks, second);
        words.push_back(line.substr(second, end == std::string::npos ? std::string::npos : end - second));
    }
    return words;
}

std::vector<std::string> SelectIpAddresses(std::vector<std::string> const& lines)
{
    std::vector<std::string> addresses;
    for (std::string const& line : lines)
        if (line != "127.0.0.1" && line != "::1" && !string_span(line).starts_with("fe80"))
            addresses.push_back(line);
    return addresses;
}

} // namespace Qorva
