#include "TargetFramework/DataObjects/AnonName.h"

#include <openssl/sha.h>

#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

IString const& AnonName::Set(char const* format, IString const& text)
{
    if (text.empty())
    {
        _anonymized = "";
        return _anonymized;
    }
    _plain.Copy(text);

    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<unsigned char const*>(_plain.GetPtr()), static_cast<size_t>(_plain.GetLength()), digest);

    // Only the first half of the digest is used; 16 characters of 35 are plenty to tell the
    // names of one customer apart.
    char characters[PSEUDONYM_LENGTH + 1];
    for (int i = 0; i < PSEUDONYM_LENGTH; ++i)
        characters[i] = ALPHABET[digest[i] % 35];
    characters[PSEUDONYM_LENGTH] = '\0';

    StaticString pseudonym(characters);
    _anonymized = FixedString(format, FormatArgs(pseudonym));
    return _anonymized;
}

} // namespace Qorva
