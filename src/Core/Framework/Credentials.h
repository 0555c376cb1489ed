// Credentials: a user name (with an optional domain) and its password, as targets log in with.
#pragma once

#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/Secret.h"
#include "Core/Strings/String.h"

namespace Qorva {

class IString;

// Only what the HTTP client reads so far: the user name, its domain and the password. The
// password stays a Secret, unmasked only for the moment it is used.
class Credentials
{
public:
    Credentials();
    // Copies the password; "domain\user" is split at the first backslash.
    Credentials(IString const& user, Secret const& password);
    Credentials(Credentials const& other);
    Credentials& operator=(Credentials const& other);
    virtual ~Credentials();

    // A heap copy for a holder that must outlive the caller's object (an authentication job).
    NeverNullTransfer<Credentials> Clone() const;

    // The part before the first backslash (one that is not the last character) becomes the
    // domain, the rest the user; otherwise the domain is empty and the user the whole text.
    static void SplitDomainUsername(IString const& text, String& domain, String& user);

    Secret _password;
    String _userName;
    String _domain;
};

} // namespace Qorva
