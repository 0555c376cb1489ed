#include "WebServices/WebServiceAddress.h"

#include <string>

#include "Core/Net/Http/Url.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

bool SameAddress(IString const& a, IString const& b)
{
    String upperA, upperB;
    upperA.CopyToUpper(a);
    upperB.CopyToUpper(b);
    return upperA.Compare(upperB) == 0;
}

String AddressText(Url const& resolved, IString const& written)
{
    String upper;
    upper.CopyToUpper(written);
    if (upper.BeginsWith(String("HTTPS://")) || upper.BeginsWith(String("HTTP://")))
        return String(written);
    std::string text =
        std::string(resolved._https ? "https" : "http") + "://" + string_span(resolved.HostText()).std_str();
    if (resolved._port != (resolved._https ? 443 : 80))
        text.append(":").append(std::to_string(resolved._port));
    text += string_span(resolved._path).std_str();
    return String(text);
}

} // namespace Qorva
