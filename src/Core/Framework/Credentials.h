// Credentials: the log-in data a target authenticates with - a user name (with an optional
// domain), its password, and for Unix hosts the sudo password and a switch-user account.
#pragma once

#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/Secret.h"
#include "Core/Strings/String.h"

namespace Qorva {

class IString;

// Every Credentials made by a constructor, a copy, an assignment or Clone holds its secrets
// masked, also when the source held a plain one; a user decrypts a copy of its own for the
// moment it needs the text.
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
    Secret _sudoPassword;
    Secret _suPassword;
    String _userName;
    String _domain;
    // The account to switch to with su; empty when none.
    String _suUserName;
    // The target may write the password into the saved configuration.
    bool _savePassword;

private:
    void MaskSecrets();
};

} // namespace Qorva
