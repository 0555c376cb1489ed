#include "Core/Net/Http/Url.h"

#include <algorithm>
#include <string>
#include <arpa/inet.h>

#include "Core/Net/Http/UrlReference.h"

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/Encoding/Utf8Check.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

namespace {

// A blank, CR, LF or other control byte would end the request line or start a header of
// its own once the host or path is written into a request.
bool IsUnsafe(std::string const& text)
{
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

// Where the authority of an address starts: after "scheme://" when the text opens with a scheme
// (its "://" holds the first '/'), else at the start, as an array's "host:port" is written.
size_t AuthorityStart(std::string const& text)
{
    size_t const scheme = text.find("://");
    return scheme != std::string::npos && text.find('/') == scheme + 1 ? scheme + 3 : 0;
}

// Where the authority starting at `start` ends: at the first '/', '?' or '#', or the end.
size_t AuthorityEnd(std::string const& text, size_t start)
{
    return std::min(text.find_first_of("/?#", start), text.size());
}

// The '@' that ends the user part of the address whose authority starts at `start`, by the widest
// reading: the last '@' of the text, since a password may hold '/', '?', '#' and '@' of its own,
// and a reader that takes it so would send it; npos when there is none.
size_t UserPartEnd(std::string const& text, size_t start)
{
    size_t const at = text.rfind('@');
    return at == std::string::npos || at < start ? std::string::npos : at;
}

// The host and port text of an authority, as written ("[::1]:8443"), up to the port's colon:
// the whole of a bracketed literal, else up to the first ':'.
size_t HostEnd(std::string const& text, size_t hostStart, size_t authorityEnd)
{
    if (hostStart < authorityEnd && text[hostStart] == '[') {
        size_t const close = text.find(']', hostStart);
        return close == std::string::npos || close >= authorityEnd ? std::string::npos : close + 1;
    }
    return std::min(text.find(':', hostStart), authorityEnd);
}

// An IPv6 literal is hexadecimal digits, colons and the dots of an embedded IPv4 address.
bool IsIPv6Literal(std::string const& text)
{
    if (text.find(':') == std::string::npos)
        return false;
    for (char c : text)
        if (HexDigitValue(c) < 0 && c != ':' && c != '.')
            return false;
    return true;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A host name or IPv4 address as the resolver takes it: letters, digits, '-', '.', '_' and '~'.
// A '%' (an encoding or a zone), a bracket and the other signs name no host the program connects
// to.
bool IsHostName(std::string const& host)
{
    for (char c : host) {
        if (IsDigit(c) || (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z'))
            continue;
        if (c != '-' && c != '.' && c != '_' && c != '~')
            return false;
    }
    return true;
}

bool AllDigits(std::string const& text, size_t start, size_t end)
{
    for (size_t i = start; i < end; ++i)
        if (!IsDigit(text[i]))
            return false;
    return true;
}

// The resolver reads a host whose last label (a final '.' set aside) is a number, decimal,
// octal with a leading zero or hexadecimal after "0x", as an IPv4 address in one to four parts;
// no host name ends in one.
bool EndsInNumber(std::string const& host)
{
    std::string name = host;
    if (name.size() > 1 && name.back() == '.')
        name.pop_back();
    std::string const last = name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.') + 1);
    if (last.empty())
        return false;
    if (last.size() >= 2 && last[0] == '0' && AsciiLower(last[1]) == 'x') {
        for (size_t i = 2; i < last.size(); ++i)
            if (HexDigitValue(last[i]) < 0)
                return false;
        return true;
    }
    return AllDigits(last, 0, last.size());
}

// Four decimal numbers from 0 to 255 without leading zeros: the one form every reader takes for
// the same address.
bool IsDottedQuad(std::string const& host)
{
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        size_t const dot = part < 3 ? host.find('.', start) : host.size();
        if (dot == std::string::npos || dot == start || dot - start > 3 || !AllDigits(host, start, dot))
            return false;
        if (dot - start > 1 && host[start] == '0')
            return false;
        if (std::stoi(host.substr(start, dot - start)) > 255)
            return false;
        start = dot + 1;
    }
    return true;
}

// What keeps a host written without brackets from naming the one host it seems to. A host
// name's final dot, which marks it as complete for DNS, is dropped from `host`: the lookup, the
// TLS name check and the server name it sends then all take the same name.
AddressFault HostNameFault(std::string& host)
{
    bool ascii = true;
    for (char c : host)
        if (static_cast<unsigned char>(c) >= 0x80)
            ascii = false;
    if (!ascii)
        return IsValidUtf8(host.data(), host.size()) ? AddressFault::HostNotAscii : AddressFault::HostNotUtf8;
    if (!IsHostName(host))
        return AddressFault::HostForm;
    if (host.size() > 1 && host.back() == '.') {
        std::string const name = host.substr(0, host.size() - 1);
        if (IsDottedQuad(name))
            return AddressFault::NumericHostFinalDot;
        if (!EndsInNumber(name))
            host = name;
    }
    if (EndsInNumber(host) && !IsDottedQuad(host))
        return AddressFault::NumericHost;
    return AddressFault::None;
}

// What keeps the text of an IPv6 literal (without its brackets) from naming one address: an
// IPv4 address at its end is read as an IPv4 address is, so a leading zero is refused there
// too, and anything inet_pton does not take as one address names a host no resolver knows.
AddressFault IPv6LiteralFault(std::string const& host)
{
    if (!IsIPv6Literal(host))
        return AddressFault::HostForm;
    size_t const dot = host.find('.');
    if (dot != std::string::npos) {
        size_t const lastColon = host.rfind(':');
        if (dot < lastColon)
            return AddressFault::HostForm;
        if (!IsDottedQuad(host.substr(lastColon + 1)))
            return AddressFault::NumericHost;
    }
    in6_addr address{};
    return inet_pton(AF_INET6, host.c_str(), &address) == 1 ? AddressFault::None : AddressFault::HostForm;
}

// The port written in [start, end), after the host's ':': 1 to 65535, digits only up to its end
// (leading zeros taken), never cut to 16 bits; AfterPort when its digits are followed by more.
AddressFault ReadPort(std::string const& text, size_t start, size_t end, int& port)
{
    size_t digitsEnd = start;
    long value = 0;
    for (; digitsEnd < end && IsDigit(text[digitsEnd]); ++digitsEnd)
        if (value <= 65535)
            value = value * 10 + (text[digitsEnd] - '0');
    if (digitsEnd > start && digitsEnd + 1 < end && text[digitsEnd] == ':' && AllDigits(text, digitsEnd + 1, end))
        return AddressFault::TwoPorts;
    if (digitsEnd == start || value < 1 || value > 65535)
        return AddressFault::Port;
    if (digitsEnd < end)
        return AddressFault::AfterPort;
    port = static_cast<int>(value);
    return AddressFault::None;
}

// The host and port of an authority [start, end) without a user part: the host (an IPv6
// literal without its brackets) and the port, 0 when none is written.
AddressFault ReadHostAndPort(std::string const& text, size_t start, size_t end, std::string& host, int& port)
{
    port = 0;
    size_t const hostEnd = HostEnd(text, start, end);
    if (hostEnd == std::string::npos)
        return AddressFault::HostForm;
    host = text.substr(start, hostEnd - start);
    if (!host.empty() && host.front() == '[') {
        host = host.substr(1, host.size() - 2);
        if (host.find('%') != std::string::npos)
            return AddressFault::Zone;
        AddressFault const literal = IPv6LiteralFault(host);
        if (literal != AddressFault::None)
            return literal;
        if (hostEnd < end && text[hostEnd] != ':')
            return AddressFault::HostForm;
    } else {
        size_t const second = hostEnd < end ? text.find(':', hostEnd + 1) : std::string::npos;
        // An IPv6 address without its brackets: no reading of its colons gives a host and port.
        // A host followed by two ports is said as such by ReadPort.
        if (second < end && (host.empty() || second == hostEnd + 1 || !AllDigits(text, hostEnd + 1, second) ||
                             text.find(':', second + 1) < end))
            return AddressFault::HostForm;
        if (host.empty())
            return AddressFault::NoHost;
        AddressFault const fault = HostNameFault(host);
        if (fault != AddressFault::None)
            return fault;
    }
    return hostEnd < end ? ReadPort(text, hostEnd + 1, end, port) : AddressFault::None;
}

// The '@' that ends a user part inside the authority [start, end), by RFC 3986; npos when none.
size_t AuthorityUserPartEnd(std::string const& text, size_t start, size_t end)
{
    size_t const at = text.rfind('@', end);
    return at != std::string::npos && at >= start && at < end ? at : std::string::npos;
}

// The authority [start, end) reads as a host and port (digits after the port's colon) after any
// user part of its own: a text whose '@' comes after it is then an address with a path by one
// reading.
bool ReadsAsHostAndPort(std::string const& text, size_t start, size_t end)
{
    size_t const at = AuthorityUserPartEnd(text, start, end);
    if (at != std::string::npos)
        start = at + 1;
    size_t const hostEnd = HostEnd(text, start, end);
    if (hostEnd == std::string::npos || hostEnd == start)
        return false;
    if (hostEnd == end)
        return true;
    if (text[hostEnd] != ':')
        return false;
    for (size_t i = hostEnd + 1; i < end; ++i)
        if (!IsDigit(text[i]))
            return false;
    return true;
}

// An absolute address read as RFC 3986 reads it, a user part skipped.
struct AbsoluteParts
{
    bool https = false;
    std::string host;
    int port = 0;
    std::string path;
};

AddressFault ParseAbsolute(std::string const& text, AbsoluteParts& parts)
{
    if (!string_span(text).starts_with("http", false))
        return AddressFault::NotHttp;
    parts.https = text.size() > 4 && AsciiLower(text[4]) == 's';
    size_t hostStart = parts.https ? 5 : 4;
    if (text.compare(hostStart, 3, "://") != 0)
        return AddressFault::NotHttp;
    hostStart += 3;
    if (IsUnsafe(text))
        return AddressFault::UnsafeText;
    // The authority ends at the first '/', '?' or '#'; a user part in it ends at its last '@'.
    size_t const authorityEnd = AuthorityEnd(text, hostStart);
    if (text.find('\\', hostStart) < authorityEnd)
        return AddressFault::Backslash;
    size_t const at = text.substr(hostStart, authorityEnd - hostStart).rfind('@');
    if (at != std::string::npos)
        hostStart += at + 1;
    AddressFault const fault = ReadHostAndPort(text, hostStart, authorityEnd, parts.host, parts.port);
    if (fault != AddressFault::None)
        return fault;
    if (parts.port == 0)
        parts.port = parts.https ? 443 : 80;
    // The fragment stays with the reader; a query right after the authority asks the root.
    parts.path = text.substr(authorityEnd, text.find('#', authorityEnd) - authorityEnd);
    if (!parts.path.empty() && parts.path.front() == '?')
        parts.path.insert(0, "/");
    return AddressFault::None;
}

} // namespace

UserPartReading ReadUserPart(IString const& address)
{
    std::string const text = string_span(address).std_str();
    size_t const start = AuthorityStart(text);
    size_t const at = UserPartEnd(text, start);
    if (at == std::string::npos)
        return UserPartReading::None;
    size_t const end = AuthorityEnd(text, start);
    if (text.find('\\', start) < std::min(at, end))
        return UserPartReading::Backslash;
    if (at > end && ReadsAsHostAndPort(text, start, end))
        return UserPartReading::Ambiguous;
    return text.find(':', start) < at ? UserPartReading::Password : UserPartReading::UserName;
}

bool HasUserPart(IString const& address)
{
    return ReadUserPart(address) != UserPartReading::None;
}

bool HasPassword(IString const& address)
{
    std::string const text = string_span(address).std_str();
    size_t const start = AuthorityStart(text);
    size_t const at = UserPartEnd(text, start);
    return at != std::string::npos && text.find(':', start) < at;
}

StaticString UserPartWords(IString const& address)
{
    return StaticString(HasPassword(address) ? "a user name and password" : "a user name");
}

String ShownAddress(IString const& address)
{
    std::string text = string_span(address).std_str();
    size_t const start = AuthorityStart(text);
    size_t const at = UserPartEnd(text, start);
    if (at == std::string::npos)
        return String(address);
    size_t colon = text.find(':', start);
    if (colon >= at)
        return String(address);
    // The host and port before a path are never masked: only what a password may hold after
    // them, up to the '@'. A password before them runs to the last '@' by the widest reading.
    size_t const end = AuthorityEnd(text, start);
    size_t const backslash = text.find('\\', start);
    if (backslash < std::min(at, end) && ReadsAsHostAndPort(text, start, backslash)) {
        if (at > backslash + 1)
            text.replace(backslash + 1, at - backslash - 1, "***");
        return String(text);
    }
    size_t const inner = AuthorityUserPartEnd(text, start, end);
    if (at > end && colon < end && ReadsAsHostAndPort(text, start, end) &&
        (inner == std::string::npos || colon > inner))
        colon = end;
    text.replace(colon + 1, at - colon - 1, "***");
    return String(text);
}

String HostAfterUserPart(IString const& address)
{
    std::string const text = string_span(address).std_str();
    size_t start = AuthorityStart(text);
    size_t const at = UserPartEnd(text, start);
    if (at != std::string::npos)
        start = at + 1;
    size_t const end = AuthorityEnd(text, start);
    size_t const hostEnd = HostEnd(text, start, end);
    return String(text.substr(start, (hostEnd == std::string::npos ? end : hostEnd) - start));
}

AddressFault FindAddressFault(IString const& address)
{
    if (address.IsNull())
        return AddressFault::NotHttp;
    std::string const text = string_span(address).std_str();
    AbsoluteParts parts;
    AddressFault const fault = ParseAbsolute(text, parts);
    if (fault == AddressFault::None && text.size() <= 9)
        return AddressFault::NotHttp;
    return fault;
}

AddressFault FindHostAddressFault(IString const& address)
{
    std::string const text = string_span(address).std_str();
    if (AuthorityStart(text) != 0)
        return AddressFault::IsUrl;
    if (IsUnsafe(text))
        return AddressFault::UnsafeText;
    if (text.find('\\') < AuthorityEnd(text, 0))
        return AddressFault::Backslash;
    if (AuthorityEnd(text, 0) < text.size())
        return AddressFault::HasPath;
    std::string host;
    int port = 0;
    return ReadHostAndPort(text, 0, text.size(), host, port);
}

AddressFault FaultBeforeUse(IString const& address)
{
    UserPartReading const reading = ReadUserPart(address);
    if (reading == UserPartReading::Backslash)
        return AddressFault::Backslash;
    return reading == UserPartReading::Ambiguous ? AddressFault::AmbiguousAt : FindAddressFault(address);
}

AddressFault ServiceFaultBeforeUse(IString const& address)
{
    AddressFault const fault = FaultBeforeUse(address);
    if (fault != AddressFault::None)
        return fault;
    return Url(address)._https ? AddressFault::None : AddressFault::NotHttps;
}

AddressFault HostFaultBeforeUse(IString const& address)
{
    UserPartReading const reading = ReadUserPart(address);
    if (reading == UserPartReading::Backslash)
        return AddressFault::Backslash;
    return reading == UserPartReading::Ambiguous ? AddressFault::AmbiguousAt : FindHostAddressFault(address);
}

Url::Url() : _port(0), _https(false), _valid(false) {}

Url::Url(IString const& address) : Url()
{
    SetFromAddress(address);
}

Url::Url(Url const& other) : Url()
{
    Copy(other);
}

Url& Url::operator=(Url const& other)
{
    if (this != &other)
        Copy(other);
    return *this;
}

Url::~Url() = default;

void Url::Copy(Url const& other)
{
    QORVA_FRAME();
    _address = other._address;
    _host = other._host;
    _path = other._path;
    _port = other._port;
    _https = other._https;
    _valid = other._valid;
}

void Url::SetFromAddress(IString const& address)
{
    QORVA_FRAME();
    _address = address;
    _valid = false;
    if (address.IsNull())
        return;
    std::string const text = string_span(address).std_str();
    AbsoluteParts parts;
    AddressFault const fault = ParseAbsolute(text, parts);
    if (text.size() > 9 && string_span(text).starts_with("http", false))
        _https = parts.https;
    if (fault != AddressFault::None || text.size() <= 9)
        return;
    _host = String(parts.host);
    _port = parts.port;
    _path = String(parts.path);
    _valid = true;
}

void Url::SetFromRelative(Url const& base, IString const& relative)
{
    QORVA_FRAME();
    if (!base._valid || base._host.IsNull() || base._path.IsNull()) {
        XTrace::Error("Cannot set relative URL from invalid url.");
        return;
    }
    if (relative.IsNull() || relative.GetLength() == 0) {
        XTrace::Error("Relative url has zero length.");
        Copy(base);
        return;
    }
    // Read as every HTTP peer reads it, so that the collector goes where the peer meant; the
    // result is judged as any absolute address is.
    SetFromAddress(ResolveReference(base, relative));
}

void Url::ResetUrl()
{
    QORVA_FRAME();
    std::string address =
        std::string(_https ? "https" : "http") + "://" + string_span(HostText()).std_str() + string_span(_path).std_str();
    _address = String(address);
}

String Url::HostText() const
{
    std::string const host = string_span(_host).std_str();
    return host.find(':') == std::string::npos ? String(_host) : String("[" + host + "]");
}

void Url::SetUrl()
{
    QORVA_FRAME();
    if (_path.empty())
        _path = String("/");
    ResetUrl();
}

} // namespace Qorva
