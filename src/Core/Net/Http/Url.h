// Url: the parsed form of an "http" or "https" address (host, path, port, scheme, validity).
#pragma once

#include "Core/Strings/String.h"

namespace Qorva {

class IString;

// A plain value. Parsing never throws: users check _valid, and read _host, _path, _port and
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

} // namespace Qorva
