#include "Core/Framework/Credentials.h"

#include <string>

#include "Core/Framework/StackEntry.h"

namespace Qorva {

Credentials::Credentials() : _userName(""), _domain("") {}

Credentials::Credentials(IString const& user, Secret const& password) : _password(password)
{
    SplitDomainUsername(user, _domain, _userName);
}

Credentials::Credentials(Credentials const& other)
    : _password(other._password), _userName(other._userName), _domain(other._domain)
{
}

Credentials& Credentials::operator=(Credentials const& other)
{
    if (this != &other) {
        _password = other._password;
        _userName = other._userName;
        _domain = other._domain;
    }
    return *this;
}

Credentials::~Credentials() = default;

NeverNullTransfer<Credentials> Credentials::Clone() const
{
    return NeverNullTransfer<Credentials>(new Credentials(*this));
}

void Credentials::SplitDomainUsername(IString const& text, String& domain, String& user)
{
    QORVA_FRAME();
    std::string whole = text.IsNull() ? std::string() : std::string(text.GetPtr(), static_cast<size_t>(text.GetLength()));
    size_t slash = whole.find('\\');
    if (slash == std::string::npos || slash + 1 == whole.size()) {
        domain = String("");
        user = String(whole);
        return;
    }
    domain = String(whole.substr(0, slash));
    user = String(whole.substr(slash + 1));
}

} // namespace Qorva
