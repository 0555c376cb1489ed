// Url: the parsed form of an "http" or "https" address (host, path, port, scheme, validity), and
// how any address is shown without its password.
#pragma once

#include "Core/Net/Http/AddressFault.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"

namespace Qorva {

class IString;

// A plain value, read as RFC 3986 reads an address: the authority ends at the first '/', '?' or
// '#'; a user part in it ends at its last '@' and is neither kept nor sent; an IPv6 literal is
// written in brackets ("https://[::1]:8443/api") and kept without them in _host. The fragment is
// not part of _path, and a query right after the authority asks the root ("/?q"). An address
// that may hold a password by another reading is for HasUserPart to refuse before it gets here.
// An address with a fault (FindAddressFault) is not valid: no port outside 1-65535 or followed by
// more than '/', '?' or '#', no empty host, no zone, so none is ever reached as another one.
// Parsing never throws: users check _valid, and read _host, _path, _port and _https only while
// it is true. A failed SetFromAddress keeps the host, path and port it had.
class Url
{
public:
    Url();
    explicit Url(IString const& address);
    Url(Url const& other);
    Url& operator=(Url const& other);
    ~Url();

    void Copy(Url const& other);
    void SetFromAddress(IString const& address);
    // Resolves `relative` against `base` (a different object) as ResolveReference does; _address
    // becomes the resolved text. An invalid base or an empty reference is an Error line.
    void SetFromRelative(Url const& base, IString const& relative);
    // "scheme://host" followed by the path; the port is never written.
    void ResetUrl();
    // As ResetUrl, after an empty path became "/".
    void SetUrl();
    // The host as an address or a Host header writes it: an IPv6 literal in brackets.
    String HostText() const;

    String _address;
    String _host;
    // From the first "/" after the host to the end, query included; empty when there is none.
    String _path;
    int _port;
    bool _https;
    bool _valid;

};

// How the '@' of an address reads, by HasUserPart's reading below.
enum class UserPartReading
{
    None,
    UserName,
    Password,
    // The last '@' comes after the first '/', '?' or '#' past the start of the authority, and the
    // text before that reads as a host and port: the '@' may end a password holding a '/', '?'
    // or '#', or be part of the path. Which host it names cannot be told.
    Ambiguous,
    // A '\' comes before the last '@' inside the authority: some readers end the authority at
    // it (the '@' then belongs to the path), others take it into a user name or password.
    Backslash,
};
UserPartReading ReadUserPart(IString const& address);

// The address names a user (with a password or without) before its host by some reading: an '@'
// follows the start of its authority (after "scheme://", or from the start when the text has no
// scheme). A password may hold '/', '?', '#', ':' and '@', and a reader that takes the last '@'
// as the end of the user part would send it: such an address is refused, not read by RFC 3986
// alone.
bool HasUserPart(IString const& address);

// Its user part, by the same reading, holds a password (a ':' after the user name), empty or not.
bool HasPassword(IString const& address);
// What the trace calls the user part: "a user name and password", or "a user name" alone.
StaticString UserPartWords(IString const& address);

// The address as every message, the console and the trace show it: whatever its user part holds
// from the first ':' up to the last '@' written as "***", the user name kept
// ("https://svc:***@host/api"). When the '@' is ambiguous, the host and port before the path are
// kept and what follows them up to the '@' is masked ("https://host:8443/***@b"). Any text is
// taken, valid or not and with a scheme or without; text with no user part comes back as it is.
String ShownAddress(IString const& address);

// The host as written after the user part by the same reading, brackets of an IPv6 literal kept
// ("host", "[::1]"); the host of an address without a user part otherwise. An '@' inside the
// authority ends the user part by every reading, and the host follows it.
String HostAfterUserPart(IString const& address);

// What keeps an absolute address from being used as written, None exactly when SetFromAddress
// finds it valid. A user part is not a fault here: HasUserPart's callers refuse it first.
AddressFault FindAddressFault(IString const& address);

// The same for an array's address as its prompt takes it: a host name, an IPv4 address or an
// IPv6 literal in brackets, with ':' and a port or without; a URL or a path is a fault.
AddressFault FindHostAddressFault(IString const& address);

// What refuses an address a user or a file gave, before anything is sent to it: an ambiguous '@'
// (AmbiguousAt), else FindAddressFault, or FindHostAddressFault for an array's. A user part by
// every reading (UserName, Password) is the caller's to refuse first, with its own words.
AddressFault FaultBeforeUse(IString const& address);
AddressFault HostFaultBeforeUse(IString const& address);
// As FaultBeforeUse for the address of a service the collector reaches over TLS only (the upload
// service, the collection web service): a plain "http://" address is NotHttps.
AddressFault ServiceFaultBeforeUse(IString const& address);

} // namespace Qorva
