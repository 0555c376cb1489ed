// Utf8Check: whether bytes are well-formed UTF-8 (what a JSON reader accepts), and a printable
// form of bytes that are not.
#pragma once

#include <cstddef>
#include <string>

namespace Qorva {

// The length of the well-formed UTF-8 sequence that starts at `at` (1 for an ASCII byte), or 0
// when the byte there starts none.
size_t Utf8SequenceLength(char const* bytes, size_t at, size_t count);
// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(char const* bytes, size_t count);
// The bytes with every byte that is not part of a well-formed sequence written as \xNN.
std::string EscapeInvalidUtf8(char const* bytes, size_t count);

} // namespace Qorva
