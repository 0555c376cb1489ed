// Byte tests and case changes of the ASCII range alone. Wire texts (HTTP, JSON, URLs, the
// formatters' directives) must read the same under every locale the collector runs in, so
// these never consult the C library's locale tables; bytes of 0x80 and above match nothing.
#pragma once

namespace Qorva {

constexpr bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool IsAsciiAlnum(char c)
{
    return IsAsciiLetter(c) || IsAsciiDigit(c);
}

// The C locale's white space: blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsAsciiWhitespace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// 0 to 15 for a hex digit of either case, -1 for any other byte.
constexpr int HexDigitValue(char c)
{
    if (IsAsciiDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The two lower-case hex digits of a byte, high one first.
constexpr char LowerHexDigit(unsigned char byte, bool high)
{
    int const value = high ? byte >> 4 : byte & 15;
    return static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10);
}

// The same in upper case, as an escaped byte shows them ("\xFF").
constexpr char UpperHexDigit(unsigned char byte, bool high)
{
    return AsciiUpper(LowerHexDigit(byte, high));
}

} // namespace Qorva
