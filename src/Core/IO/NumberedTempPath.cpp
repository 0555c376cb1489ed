/*
 * Packs the two numbers at the end of a path into one 64-bit value and writes the same text back
 * from it. Split accepts just the spellings PutNumber would produce, so Rebuild gives the original
 * path exactly.
 */
#include "Core/IO/NumberedTempPath.h"

#include <cstring>

namespace Qorva::NumberedTempPath {

namespace {

// The room for the decimal's bits in a number.
int const DecimalBits = 20;

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Writes `value` in `base` (lower-case digits, no leading zero) at `at`; returns the end.
char* PutNumber(char* at, uint64_t value, unsigned base)
{
    char digits[24];
    size_t count = 0;
    do {
        unsigned const digit = static_cast<unsigned>(value % base);
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0);
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

} // namespace

bool Split(std::string_view path, size_t& stemLength, uint64_t& number)
{
    size_t const dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    size_t const decimalLength = path.size() - dot - 1;
    if (decimalLength == 0 || decimalLength > MaxDecimalDigits || (decimalLength > 1 && path[dot + 1] == '0'))
        return false;
    uint64_t decimal = 0;
    for (size_t i = dot + 1; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9')
            return false;
        decimal = decimal * 10 + static_cast<uint64_t>(path[i] - '0');
    }
    size_t start = dot;
    // Scans back from the dot, so hex letters ending the prefix join the number: 'tab1.2' gives
    // the stem 't' and hex ab1. Past MaxHexDigits the rest stays in the stem.
    while (start > 0 && dot - start < MaxHexDigits && IsHexDigit(path[start - 1]))
        --start;
    if (start == dot || path[start] == '0')
        return false;
    uint64_t hex = 0;
    for (size_t i = start; i < dot; ++i)
        hex = hex * 16 + static_cast<uint64_t>(path[i] <= '9' ? path[i] - '0' : path[i] - 'a' + 10);
    stemLength = start;
    // Six decimal digits reach 999999, below 2^20 = 1048576, and ten hex digits take 40 bits, so
    // the parts never overlap and fit in 60 bits: 'ab1.2' gives 0xab100002.
    number = (hex << DecimalBits) | decimal;
    return true;
}

void Rebuild(char* out, char const* stem, size_t stemLength, uint64_t number)
{
    std::memcpy(out, stem, stemLength);
    char* end = PutNumber(out + stemLength, number >> DecimalBits, 16);
    *end++ = '.';
    end = PutNumber(end, number & ((uint64_t(1) << DecimalBits) - 1), 10);
    *end = '\0';
}

} // namespace Qorva::NumberedTempPath
