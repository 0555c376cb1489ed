// EntryLine: appends one performance-log entry line piece by piece. The log holds one line per
// sample of every disk every poll, so the lines skip the legacy formatter's per-call parsing;
// the numbers are exactly what its "{n,u}", "{n,u64}" and "{n,finv,0,1}" write (C-locale
// shortest-exact conversion, one decimal, no grouping, a minus sign when negative).
#pragma once

#include <charconv>
#include <cstdint>

#include "Core/Strings/StringCat.h"

namespace Qorva {

class EntryLine
{
public:
    explicit EntryLine(StringCat& out) : _out(out) {}

    // Literal text (no escaping: the entry texts are fixed).
    EntryLine& Text(char const* text)
    {
        _out.Append(text);
        return *this;
    }
    EntryLine& Unsigned(uint64_t value)
    {
        char digits[24];
        *std::to_chars(digits, digits + sizeof digits - 1, value).ptr = '\0';
        _out.Append(digits);
        return *this;
    }
    // Fixed-point with one decimal; room for the longest double (309 digits before the point).
    EntryLine& OneDecimal(double value)
    {
        char digits[400];
        *std::to_chars(digits, digits + sizeof digits - 1, value, std::chars_format::fixed, 1).ptr = '\0';
        _out.Append(digits);
        return *this;
    }

private:
    StringCat& _out;
};

} // namespace Qorva
