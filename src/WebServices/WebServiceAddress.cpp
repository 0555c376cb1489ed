#include "WebServices/WebServiceAddress.h"

#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

bool SameAddress(IString const& a, IString const& b)
{
    String upperA, upperB;
    upperA.CopyToUpper(a);
    upperB.CopyToUpper(b);
    return upperA.Compare(upperB) == 0;
}

String BaseForPaths(IString const& address)
{
    std::string text = string_span(address).std_str();
    // The "//" of the scheme stays: an address of the root loses only the '/' of its path.
    size_t const scheme = text.find("://");
    size_t const keep = scheme == std::string::npos ? 0 : scheme + 3;
    while (text.size() > keep && text.back() == '/')
        text.pop_back();
    return String(text);
}

} // namespace Qorva
