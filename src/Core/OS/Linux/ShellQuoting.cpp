/*
 * Makes text fit for a shell command line or a log line. Quoting works byte by byte and leaves
 * control bytes in place, so a caller that types the result into an interactive shell has to check
 * with FindControlByte as well.
 */
#include "Core/OS/Linux/ShellQuoting.h"

#include <string>

#include "Core/Encoding/Utf8Check.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/String.h"

namespace Qorva {

namespace {

// Lists what may stay bare, not what is special, so a character missing here costs only needless
// quotes.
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
            // Nothing can be escaped inside single quotes: the string is closed, \' adds the quote
            // itself, and a new string opens.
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
    // Left bare, an empty word would vanish from the command line and shift the arguments after
    // it.
    if (text.empty())
        return Quote(text);
    const char* p = text.GetPtr();
    for (int i = 0; i < text.GetLength(); ++i)
        if (!IsPlainWordCharacter(p[i]))
            return Quote(text);
    return String(text);
}

int ShellQuoting::FindControlByte(const IString& text, bool lineFeedAllowed)
{
    if (text.IsNull())
        return -1;
    // Read as signed char, the UTF-8 byte 0xC3 would be -61 and pass for a control byte below
    // 0x20.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.GetPtr());
    for (int i = 0; i < text.GetLength(); ++i) {
        if (p[i] == '\n' && lineFeedAllowed)
            continue;
        if (p[i] < 0x20 || p[i] == 0x7f)
            return i;
    }
    return -1;
}

String ShellQuoting::Visible(const IString& text)
{
    if (text.IsNull())
        return String(std::string());
    return String(EscapeBytes(text.GetPtr(), static_cast<size_t>(text.GetLength()), HostNameEscapes));
}

} // namespace Qorva
