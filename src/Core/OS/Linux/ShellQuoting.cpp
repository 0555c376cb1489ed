#include "Core/OS/Linux/ShellQuoting.h"

#include <string>

#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/String.h"

namespace Qorva {

namespace {

bool IsPlainWordCharacter(char c)
{
    if (IsAsciiAlnum(c))
        return true;
    switch (c) {
    case '_': case '@': case '%': case '+': case '=': case ':': case ',': case '.': case '/': case '-':
        return true;
    default:
        return false;
    }
}

} // namespace

String ShellQuoting::Quote(const IString& text)
{
    std::string quoted("'");
    if (!text.IsNull()) {
        const char* p = text.GetPtr();
        for (int i = 0; i < text.GetLength(); ++i) {
            if (p[i] == '\'')
                quoted += "'\\''";
            else
                quoted += p[i];
        }
    }
    quoted += '\'';
    return String(quoted);
}

String ShellQuoting::QuoteIfNeeded(const IString& text)
{
    if (text.empty())
        return Quote(text);
    const char* p = text.GetPtr();
    for (int i = 0; i < text.GetLength(); ++i)
        if (!IsPlainWordCharacter(p[i]))
            return Quote(text);
    return String(text);
}

} // namespace Qorva
