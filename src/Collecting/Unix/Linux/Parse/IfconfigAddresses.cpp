// IfconfigAddresses: the addresses worth recording.
#include "Collecting/Unix/Linux/Parse/IfconfigAddresses.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string_view>
#include <utility>

#include "Core/Strings/string_span.h"

namespace Qorva {

namespace {

constexpr std::string_view Blanks = " \t";
// The older form's label before the address: "inet addr:A", "inet6 addr: A/L".
constexpr std::string_view AddressLabel = "addr:";

// The blank-separated word that starts at or after `from`; `from` moves past it.
std::string_view NextWord(std::string_view line, size_t& from)
{
    size_t const start = line.find_first_not_of(Blanks, from);
    if (start == std::string_view::npos) {
        from = line.size();
        return {};
    }
    size_t const end = line.find_first_of(Blanks, start);
    from = end == std::string_view::npos ? line.size() : end;
    return line.substr(start, from - start);
}

// The line's address as text, or empty when it holds none of its family's.
std::string AddressOfLine(std::string_view line)
{
    size_t at = 0;
    std::string_view const family = NextWord(line, at);
    int const kind = family == "inet" ? AF_INET : family == "inet6" ? AF_INET6 : AF_UNSPEC;
    if (kind == AF_UNSPEC)
        return {};
    std::string_view address = NextWord(line, at);
    if (address.starts_with(AddressLabel)) {
        address.remove_prefix(AddressLabel.size());
        // "inet6 addr: A/L": the label is a word of its own.
        if (address.empty())
            address = NextWord(line, at);
    }
    address = address.substr(0, address.find('/'));
    std::string text(address);
    unsigned char binary[sizeof(in6_addr)];
    if (text.empty() || inet_pton(kind, text.c_str(), binary) != 1)
        return {};
    return text;
}

} // namespace

std::vector<std::string> IfconfigAddresses(std::vector<std::string> const& lines)
{
    std::vector<std::string> addresses;
    for (std::string const& line : lines) {
        std::string address = AddressOfLine(line);
        if (!address.empty())
            addresses.push_back(std::move(address));
    }
    return addresses;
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
