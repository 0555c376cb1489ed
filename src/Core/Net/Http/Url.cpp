#include "Core/Net/Http/Url.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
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

bool IsUnsafe(IString const& text)
{
    return IsUnsafe(string_span(text).std_str());
}

// The port text as atoi reads it (leading digits, 0 for none), without atoi's overflow.
int PortNumber(std::string const& text)
{
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Where the authority of an address starts: after "scheme://" when the text opens with a scheme
// (its "://" holds the first '/'), else at the start, as an array's "host:port" is written.
size_t AuthorityStart(std::string const& text)
{
    size_t const scheme = text.find("://");
    return scheme != std::string::npos && text.find('/') == scheme + 1 ? scheme + 3 : 0;
}

// The '@' that ends the user part of the authority starting at `start`: the last one before the
// path, since a password may hold an '@' of its own; npos when there is none.
size_t UserPartEnd(std::string const& text, size_t start)
{
    size_t const path = std::min(text.find('/', start), text.size());
    size_t const at = text.substr(start, path - start).rfind('@');
    return at == std::string::npos ? std::string::npos : start + at;
}

} // namespace

bool HasUserPart(IString const& address)
{
    std::string const text = string_span(address).std_str();
    return UserPartEnd(text, AuthorityStart(text)) != std::string::npos;
}

String ShownAddress(IString const& address)
{
    std::string text = string_span(address).std_str();
    size_t const start = AuthorityStart(text);
    size_t const at = UserPartEnd(text, start);
    if (at == std::string::npos)
        return String(address);
    size_t const colon = text.find(':', start);
    if (colon < at)
        text.replace(colon + 1, at - colon - 1, "***");
    return String(text);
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
    std::string text = string_span(address).std_str();
    size_t n = text.size();
    if (address.IsNull() || n <= 9)
        return;
    if (!string_span(text).starts_with("http", false))
        return;
    _https = AsciiLower(text[4]) == 's';
    size_t hostStart = _https ? 5 : 4;
    if (text.compare(hostStart, 3, "://") != 0)
        return;
    hostStart += 3;
    if (IsUnsafe(text))
        return;
    size_t const userEnd = UserPartEnd(text, hostStart);
    if (userEnd != std::string::npos)
        hostStart = userEnd + 1;

    size_t colon = std::string::npos;
    size_t pathStart = hostStart;
    for (; pathStart < n; ++pathStart) {
        char c = text[pathStart];
        if (colon == std::string::npos && c == ':')
            colon = pathStart;
        else if (c == '/')
            break;
    }
    if (colon == std::string::npos) {
        _host = String(text.substr(hostStart, pathStart - hostStart));
        _port = _https ? 443 : 80;
    } else {
        if (colon == n - 1)
            return;
        _host = String(text.substr(hostStart, colon - hostStart));
        _port = PortNumber(text.substr(colon + 1, pathStart - colon - 1));
    }
    _path = String(pathStart < n ? text.substr(pathStart) : std::string());
    _valid = true;
}

void Url::TakeServerOf(Url const& base)
{
    _host = base._host;
    _port = base._port;
    _https = base._https;
    _valid = true;
}

void Url::SetFromRelative(Url const& base, IString const& relative)
{
    QORVA_FRAME();
    if (!base._valid || base._host.IsNull() || base._path.IsNull()) {
        XTrace::Error("Cannot set relative URL from invalid url.");
        return;
    }
    std::string r = string_span(relative).std_str();
    size_t n = r.size();
    if (n == 0) {
        XTrace::Error("Relative url has zero length.");
        Copy(base);
        return;
    }
    if (AsciiLower(r[0]) == 'h') {
        SetFromAddress(relative);
        return;
    }
    if (r[0] == '/') {
        TakeServerOf(base);
        _path = String(r);
        SetUrl();
        RefuseUnsafeParts();
        return;
    }
    if (r[0] != '.') {
        FixedString address(base._https ? "https://{0,s}" : "http://{0,s}", FormatArgs(relative));
        SetFromAddress(address);
        return;
    }

    TakeServerOf(base);
    int up = 0;
    size_t i = 0;
    for (;;) {
        if (i >= n || r[i] != '.') {
            ResolveRemainder(base, relative, static_cast<int>(i), up);
            break;
        }
        if (i + 1 == n) {
            _path = base._path;
            _address = base._address;
            break;
        }
        char next = r[i + 1];
        if (next == '/' && i == 0) {
            std::string basePath = string_span(base._path).std_str();
            size_t k = basePath.rfind('/');
            if (k == std::string::npos) {
                i = 1;
                continue;
            }
            std::string rest = r.substr(2);
            _path = String(k == 0 ? "/" + rest : basePath.substr(0, k) + "/" + rest);
            SetUrl();
            break;
        }
        if (next == '/') {
            XTrace::Error("Unsupported relative URL \"{0,s}\"", FormatArgs(ShownAddress(relative)));
            _path = String(r);
            SetUrl();
            break;
        }
        if (next == '.') {
            if (i + 2 == n) {
                _path = base._path;
                SetUrl();
                break;
            }
            if (r[i + 2] == '/') {
                ++up;
                i += 3;
                continue;
            }
            XTrace::Error("Unsupported relative URL \"{0,s}\"", FormatArgs(ShownAddress(relative)));
            _path = String(r);
            SetUrl();
            break;
        }
        i += 2;
    }
    RefuseUnsafeParts();
}

void Url::ResolveRemainder(Url const& base, IString const& relative, int start, int up)
{
    std::string r = string_span(relative).std_str();
    std::string rest = static_cast<size_t>(start) < r.size() ? r.substr(static_cast<size_t>(start)) : std::string();
    std::string basePath = string_span(base._path).std_str();
    int remaining = up;
    for (size_t k = basePath.size(); k-- > 0;) {
        if (basePath[k] != '/')
            continue;
        if (--remaining == -1) {
            _path = String(k == 0 ? "/" + rest : basePath.substr(0, k) + "/" + rest);
            SetUrl();
            return;
        }
    }
    XTrace::Error("Relative URL is incorrect: {0,s} for previous URL of {1,s}",
                  FormatArgs(ShownAddress(relative), ShownAddress(base._address)));
    _path = String("/" + rest);
    SetUrl();
}

void Url::RefuseUnsafeParts()
{
    if (_valid && (IsUnsafe(_host) || IsUnsafe(_path)))
        _valid = false;
}

void Url::ResetUrl()
{
    QORVA_FRAME();
    std::string address =
        std::string(_https ? "https" : "http") + "://" + string_span(_host).std_str() + string_span(_path).std_str();
    _address = String(address);
}

void Url::SetUrl()
{
    QORVA_FRAME();
    if (_path.empty())
        _path = String("/");
    ResetUrl();
}

} // namespace Qorva
