// IfconfigAddresses: the addresses worth recording.
#include "Collecting/Unix/Linux/Parse/IfconfigAddresses.h"

#include "Core/Strings/string_span.h"

namespace Qorva {

std::vector<std::string> SelectIpAddresses(std::vector<std::string> const& lines)
{
    std::vector<std::string> addresses;
    for (std::string const& line : lines)
        if (line != "127.0.0.1" && line != "::1" && !string_span(line).starts_with("fe80"))
            addresses.push_back(line);
    return addresses;
}

} // namespace Qorva
