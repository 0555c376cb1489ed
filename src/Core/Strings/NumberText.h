// NumberText: printf-identical number text without printf's per-call cost and without the
// locale (internal to the two formatters).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>

namespace Qorva::NumberText {

// Room for any 64-bit integer in any base.
constexpr size_t IntegerRoom = 72;

inline int Decimal(char* out, long long value)
{
    return static_cast<int>(std::to_chars(out, out + IntegerRoom, value).ptr - out);
}

inline int Decimal(char* out, unsigned long long value)
{
    return static_cast<int>(std::to_chars(out, out + IntegerRoom, value).ptr - out);
}

// Lower-case hexadecimal, no prefix (as "%llx").
inline int Hex(char* out, unsigned long long value)
{
    return static_cast<int>(std::to_chars(out, out + IntegerRoom, value, 16).ptr - out);
}

// As "%.*f" in the C locale; -1 when the text does not fit in room.
inline int Fixed(char* out, size_t room, double value, int precision)
{
    std::to_chars_result result = std::to_chars(out, out + room, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc())
        return -1;
    return static_cast<int>(result.ptr - out);
}

// Bytes printf's width adds in front of the text.
inline size_t PadCount(size_t length, size_t width)
{
    return width > length ? width - length : 0;
}

// Writes the text right-aligned in width like printf: with zeroFill the zeros go after a
// leading '-'. Callers pass no zeroFill for "nan" and "inf", which printf pads with blanks.
// out must hold max(length, width) bytes; returns the bytes written.
inline size_t RightAligned(char* out, const char* text, size_t length, size_t width, bool zeroFill)
{
    size_t pad = PadCount(length, width);
    bool sign = length > 0 && text[0] == '-';
    size_t firstDigit = sign ? 1 : 0;
    if (zeroFill && pad > 0) {
        size_t at = 0;
        if (sign)
            out[at++] = '-';
        std::memset(out + at, '0', pad);
        std::memcpy(out + at + pad, text + firstDigit, length - firstDigit);
    } else {
        std::memset(out, ' ', pad);
        std::memcpy(out + pad, text, length);
    }
    return pad + length;
}

} // namespace Qorva::NumberText
