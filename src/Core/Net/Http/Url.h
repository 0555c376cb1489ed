// Url: the parsed form of an "http" or "https" address (host, path, port, scheme, validity), and
// how any address is shown without its password.
#pragma once

#include "Core/Strings/String.h"

namespace Qorva {

class IString;

// A plain value. An address with a user part ("user:password@host") has the host that follows
// the last '@' before the path; the user part is neither kept nor sent. Parsing never throws: users check _valid, and read _host, _path, _port and
// _https only while it is true. A failed SetFromAddress keeps the host, path and port it had.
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
    // Resolves `relative` against `base` (a different object); failures are Error lines.
    void SetFromRelative(Url const& base, IString const& relative);
    // "scheme://host" followed by the path; the port is never written.
    void ResetUrl();
    // As ResetUrl, after an empty path became "/".
    void SetUrl();

    String _address;
    String _host;
    // From the first "/" after the host to the end, query included; empty when there is none.
    String _path;
    int _port;
    bool _https;
    bool _valid;

private:
    void TakeServerOf(Url const& base);
    void ResolveRemainder(Url const& base, IString const& relative, int start, int up);
    void RefuseUnsafeParts();
};

// The address names a user (with a password or without) before its host: its authority (after
// "scheme://", or from the start when the text has no scheme) holds an '@' before the first '/'.
bool HasUserPart(IString const& address);

// The address as every message, the console and the trace show it: a password in its user part
// written as "***", the user name kept ("https://svc:***@host/api"). Any text is taken, valid or
// not and with a scheme or without; text with no user part comes back as it is.
String ShownAddress(IString const& address);

} // namespace Qorva
