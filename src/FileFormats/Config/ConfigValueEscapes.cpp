#include "FileFormats/Config/ConfigValueEscapes.h"

#include "Core/Encoding/Utf8Check.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"

namespace Qorva {

namespace ConfigValueEscapes {

char const* const AttributeName = "escapes";
char const* const AttributeValue = "backslash";

namespace {

// Bytes XML cannot carry, and control bytes that would not survive an editor; with the
// backslash doubled the file reads back byte for byte.
constexpr ByteEscapes ValueEscapes{.controls = true, .nonCharacters = true, .doubleBackslash = true};

} // namespace

bool Needed(char const* bytes, size_t count)
{
    // A backslash alone is written as it is while the file has no escapes.
    ByteEscapes bytesOnly = ValueEscapes;
    bytesOnly.doubleBackslash = false;
    return NeedsEscapes(bytes, count, bytesOnly);
}

std::string Escape(char const* bytes, size_t count)
{
    return EscapeBytes(bytes, count, ValueEscapes);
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
