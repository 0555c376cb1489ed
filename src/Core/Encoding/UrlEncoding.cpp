/*
 * Escapes text for a URL byte by byte, not character by character: a space becomes "%20", and a
 * two-byte UTF-8 character becomes two escapes.
 */
#include "Core/Encoding/UrlEncoding.h"

#include <string>

#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

void UrlEncoding::UrlEncode(IString const& value, FixedString& result)
{
    static char const hex[] = "0123456789abcdef";
    char const* p = value.GetPtr();
    int length = p ? value.GetLength() : 0;
    if (length <= 0) {
        result.Copy(StaticString::EmptyString);
        return;
    }
    std::string escaped;
    // Three characters per byte is the worst case, so the string does not grow again.
    escaped.reserve(static_cast<size_t>(length) * 3);
    for (int i = 0; i < length; ++i) {
        // Unsigned, so that 0xE9 splits into 14 and 9 for "%e9"; a negative char would index
        // outside the digits.
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (IsAsciiAlnum(p[i])) {
            escaped.push_back(p[i]);
        } else {
            escaped.push_back('%');
            escaped.push_back(hex[c >> 4]);
            escaped.push_back(hex[c & 0x0F]);
        }
    }
    result.Copy(escaped);
}

} // namespace Qorva
