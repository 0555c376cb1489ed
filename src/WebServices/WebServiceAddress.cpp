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

namespace {

// Where the query (or the fragment, never sent) of an address starts; its length when it has
// neither.
size_t QueryStart(std::string const& text)
{
    size_t const at = text.find_first_of("?#");
    return at == std::string::npos ? text.size() : at;
}

} // namespace

String BaseForPaths(IString const& address)
{
    std::string text = string_span(address).std_str();
    size_t const query = QueryStart(text);
    std::string tail = text.substr(query);
    text.erase(query);
    // The "//" of the scheme stays: an address of the root loses only the '/' of its path.
    size_t const scheme = text.find("://");
    size_t const keep = scheme == std::string::npos ? 0 : scheme + 3;
    while (text.size() > keep && text.back() == '/')
        text.pop_back();
    return String(text + tail);
}

String AddressForPath(IString const& base, std::string_view path)
{
    std::string text = string_span(base).std_str();
    size_t const at = QueryStart(text);
    std::string baseQuery;
    // A fragment is never sent: only the query goes on.
    if (at < text.size() && text[at] == '?') {
        size_t const fragment = text.find('#', at);
        baseQuery = text.substr(at + 1, fragment == std::string::npos ? std::string::npos : fragment - at - 1);
    }
    text.erase(at);
    text.append(path);
    if (!baseQuery.empty())
        text += (std::string_view(path).find('?') == std::string_view::npos ? "?" : "&") + baseQuery;
    return String(text);
}

} // namespace Qorva
