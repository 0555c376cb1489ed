/*
 * Builds and copies log-in records whose three secrets are masked as the last step of construction
 * or assignment. The constructor from a user and password also splits the user text into domain
 * and name. Copying and assignment take over the members first and then run MaskSecrets on the
 * result, and Clone gets the same through the copy constructor.
 */
#include "Core/Framework/Credentials.h"

#include <string>

#include "Core/Framework/StackEntry.h"

namespace Qorva {

Credentials::Credentials() : _userName(""), _domain(""), _suUserName(""), _savePassword(false) {}

Credentials::Credentials(IString const& user, Secret const& password)
    : _password(password), _suUserName(""), _savePassword(false)
{
    SplitDomainUsername(user, _domain, _userName);
    MaskSecrets();
}

Credentials::Credentials(Credentials const& other)
    : _password(other._password), _sudoPassword(other._sudoPassword), _suPassword(other._suPassword),
      _userName(other._userName), _domain(other._domain), _suUserName(other._suUserName),
      _savePassword(other._savePassword)
{
    MaskSecrets();
}

Credentials& Credentials::operator=(Credentials const& other)
{
    // Assigning an object to itself changes nothing, and its secrets are not masked by it either.
    if (this != &other) {
        _password = other._password;
        _sudoPassword = other._sudoPassword;
        _suPassword = other._suPassword;
        _userName = other._userName;
        _domain = other._domain;
        _suUserName = other._suUserName;
        _savePassword = other._savePassword;
        MaskSecrets();
    }
    return *this;
}

Credentials::~Credentials() = default;

NeverNullTransfer<Credentials> Credentials::Clone() const
{
    return NeverNullTransfer<Credentials>(new Credentials(*this));
}

void Credentials::MaskSecrets()
{
    // A secret that arrives in plain text (set by a caller before the copy) is masked here, so
    // no copy keeps it readable.
    _password.EncryptAndClearPlainText();
    _sudoPassword.EncryptAndClearPlainText();
    _suPassword.EncryptAndClearPlainText();
}

void Credentials::SplitDomainUsername(IString const& text, String& domain, String& user)
{
    QORVA_FRAME();
    // A null text counts as empty, so domain and user both come out empty.
    std::string whole = text.IsNull() ? std::string() : std::string(text.GetPtr(), static_cast<size_t>(text.GetLength()));
    size_t slash = whole.find('\\');
    // "CORP\ann" gives "CORP" and "ann", and "\ann" an empty domain and "ann". In "CORP\" the
    // backslash is at 4 and the size is 5, so the whole text becomes the user.
    if (slash == std::string::npos || slash + 1 == whole.size()) {
        domain = String("");
        user = String(whole);
        return;
    }
    domain = String(whole.substr(0, slash));
    user = String(whole.substr(slash + 1));
}

} // namespace Qorva
