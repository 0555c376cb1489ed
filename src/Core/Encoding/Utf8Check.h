// Utf8Check: whether bytes are well-formed UTF-8 (what a JSON reader accepts), and a printable
// form of bytes that are not.
#pragma once

#include <cstddef>
#include <string>

namespace Qorva {

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(char const* bytes, size_t count);
// The bytes with every byte that is not part of a well-formed sequence written as \xNN.
std::string EscapeInvalidUtf8(char const* bytes, size_t count);

} // namespace Qorva
