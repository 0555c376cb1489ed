/*
 * Draws the random token that marks a login's temporary files and builds the shell command that
 * removes them by it.
 */
#include "Collecting/Unix/LoginFiles.h"

#include <cstdint>
#include <cstdio>

#include "Core/Crypto/CryptoRandom.h"

namespace Qorva {

bool DrawLoginFilesToken(std::string& token)
{
    uint32_t value = 0;
    if (!DrawRandomInt32(value))
        return false;
    char text[LoginTokenDigits + 1];
    // Zero padding keeps the length fixed: 42 becomes "0000002a".
    std::snprintf(text, sizeof text, "%08x", value);
    token = text;
    return true;
}

std::string RemoveLoginFilesCommand(std::string const& token)
{
    // The token goes unquoted into a shell pattern, so a blank, a wildcard or a wrong length
    // yields no command at all.
    if (token.size() != LoginTokenDigits || token.find_first_not_of("0123456789abcdef") != std::string::npos)
        return {};
    return "rm -f /tmp/ostiv.*." + token + ".*";
}

} // namespace Qorva
