// IfconfigAddresses: the addresses worth recording.
#include "Collecting/Unix/Linux/Parse/IfconfigAddresses.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <set>
#include <string_view>
#include <utility>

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

// The address's bytes (4 or 16), or empty when the text is no address.
std::string AddressBytes(std::string const& address)
{
    unsigned char binary[sizeof(in6_addr)];
    if (inet_pton(AF_INET, address.c_str(), binary) == 1)
        return std::string(reinterpret_cast<char const*>(binary), sizeof(in_addr));
    if (inet_pton(AF_INET6, address.c_str(), binary) == 1)
        return std::string(reinterpret_cast<char const*>(binary), sizeof(in6_addr));
    return {};
}

// Neither loopback nor link-local.
bool IsRecordedAddress(std::string const& address)
{
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        auto const* bytes = reinterpret_cast<unsigned char const*>(&v4.s_addr);
        // 127.0.0.0/8 and 169.254.0.0/16.
        return bytes[0] != 127 && !(bytes[0] == 169 && bytes[1] == 254);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return false;
    // ::1 and fe80::/10.
    return !IN6_IS_ADDR_LOOPBACK(&v6) && !IN6_IS_ADDR_LINKLOCAL(&v6);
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

std::vector<std::string> IpAddrAddresses(std::vector<std::string> const& lines)
{
    return WithFurtherAddresses({}, IfconfigAddresses(lines));
}

std::vector<std::string> SelectIpAddresses(std::vector<std::string> const& lines)
{
    std::vector<std::string> addresses;
    for (std::string const& line : lines)
        if (IsRecordedAddress(line))
            addresses.push_back(line);
    return addresses;
}

std::vector<std::string> WithFurtherAddresses(std::vector<std::string> addresses,
                                              std::vector<std::string> const& further)
{
    std::set<std::string> held;
    for (std::string const& address : addresses)
        held.insert(AddressBytes(address));
    for (std::string const& address : further) {
        std::string bytes = AddressBytes(address);
        if (!bytes.empty() && held.insert(std::move(bytes)).second)
            addresses.push_back(address);
    }
    return addresses;
}

} // namespace Qorva
