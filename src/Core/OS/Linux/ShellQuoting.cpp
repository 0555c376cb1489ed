#include "Core/OS/Linux/ShellQuoting.h"

#include <string>

#include "Core/Strings/String.h"

namespace Qorva {

namespace {

bool IsPlainWordCharacter(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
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
        if (!IsPlainWordCharacter(static_cast<unsigned char>(p[i])))
            return Quote(text);
    return String(text);
}

} // namespace Qorva
