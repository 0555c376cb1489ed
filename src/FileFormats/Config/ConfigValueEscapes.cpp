#include "FileFormats/Config/ConfigValueEscapes.h"

#include <cstdio>

#include "Core/Encoding/Utf8Check.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"

namespace Qorva {

namespace ConfigValueEscapes {

char const* const AttributeName = "escapes";
char const* const AttributeValue = "backslash";

namespace {

// The bytes at `at` that must be escaped (a control character, a non-character, or a byte that
// starts no well-formed sequence), or 0 with `length` set to the sequence to copy.
size_t EscapedLength(unsigned char const* bytes, size_t at, size_t count, size_t& length)
{
    length = Utf8SequenceLength(reinterpret_cast<char const*>(bytes), at, count);
    if (length == 0)
        return 1;
    unsigned char const lead = bytes[at];
    bool const c0OrDelete = length == 1 && (lead < 0x20 || lead == 0x7F);
    bool const c1 = length == 2 && lead == 0xC2 && bytes[at + 1] < 0xA0;
    bool const nonCharacter = length == 3 && lead == 0xEF && bytes[at + 1] == 0xBF && bytes[at + 2] >= 0xBE;
    return c0OrDelete || c1 || nonCharacter ? length : 0;
}

} // namespace

bool Needed(char const* bytes, size_t count)
{
    auto const* data = reinterpret_cast<unsigned char const*>(bytes);
    for (size_t at = 0; at < count;) {
        size_t length = 0;
        if (EscapedLength(data, at, count, length) != 0)
            return true;
        at += length;
    }
    return false;
}

std::string Escape(char const* bytes, size_t count)
{
    auto const* data = reinterpret_cast<unsigned char const*>(bytes);
    std::string escaped;
    escaped.reserve(count);
    for (size_t at = 0; at < count;) {
        size_t length = 0;
        size_t const escapes = EscapedLength(data, at, count, length);
        if (escapes == 0) {
            if (bytes[at] == '\\')
                escaped += '\\';
            escaped.append(bytes + at, length);
            at += length;
            continue;
        }
        for (size_t end = at + escapes; at < end; ++at) {
            char byte[5];
            std::snprintf(byte, sizeof byte, "\\x%02X", data[at]);
            escaped += byte;
        }
    }
    return escaped;
}

std::string Unescape(char const* bytes, size_t count)
{
    std::string text;
    text.reserve(count);
    for (size_t at = 0; at < count; ++at) {
        if (bytes[at] == '\\' && at + 1 < count && bytes[at + 1] == '\\') {
            text += '\\';
            ++at;
            continue;
        }
        if (bytes[at] == '\\' && at + 3 < count && bytes[at + 1] == 'x') {
            int const high = HexDigitValue(bytes[at + 2]);
            int const low = HexDigitValue(bytes[at + 3]);
            if (high >= 0 && low >= 0) {
                text += static_cast<char>(high * 16 + low);
                at += 3;
                continue;
            }
        }
        text += bytes[at];
    }
    return text;
}

} // namespace ConfigValueEscapes

void ConfigOutDocument::EncodeValue(IString const& text, FixedString& out)
{
    if (text.empty()) {
        EncodeText(text, out);
        return;
    }
    char const* bytes = text.GetPtr();
    size_t const count = static_cast<size_t>(text.GetLength());
    if (!_escaping) {
        _escapesNeeded = _escapesNeeded || ConfigValueEscapes::Needed(bytes, count);
        EncodeText(text, out);
        return;
    }
    EncodeText(String(ConfigValueEscapes::Escape(bytes, count)), out);
}

} // namespace Qorva
