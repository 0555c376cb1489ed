// ColumnScanner: reads the white-space separated columns of one line of host output the way the
// C library's scanf conversions would, but always in the C locale, without fixed buffers, and
// refusing numbers that do not fit instead of wrapping them. Every parser of this folder reads
// its numbers through it, so a collector running under a decimal-comma locale still reads
// "2394.000" as a number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/Strings/string_span.h"

namespace Qorva {

class ColumnScanner
{
public:
    explicit ColumnScanner(string_span text) : _at(text.data()), _end(text.data() + text.size()) {}

    // Blank, tab, line feed, vertical tab, form feed and carriage return, as isspace in "C".
    static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    void SkipSpace();
    bool AtEnd() const { return _at == _end; }
    // What is left after the columns read so far.
    string_span Rest() const { return string_span(_at, static_cast<size_t>(_end - _at)); }

    // "%llu", "%u", "%d"/"%lld": white space, an optional sign ("+" only for the unsigned
    // forms), then decimal digits. False, with the value untouched and nothing consumed, when
    // there are no digits or the number does not fit the type.
    bool ReadU64(uint64_t& value);
    bool ReadU32(uint32_t& value);
    bool ReadI32(int32_t& value);
    bool ReadI64(int64_t& value);
    // "%lf": white space, then a decimal number with a point, in the C locale. "nan" and "inf"
    // are refused: no host prints them as a figure, and they would pass every range check.
    bool ReadDouble(double& value);
    // "%*u"/"%*d": a signed run of digits of any length, for columns that are only skipped.
    bool SkipNumber();
    // "%Ns": the next run of non-space characters. A word longer than maxLength is refused
    // (nothing consumed) rather than cut, so a long name never shifts the later columns.
    bool ReadWord(string_span& word, size_t maxLength = string_span::npos);
    bool SkipWord();

private:
    // The digits after the optional sign; the sign character through negative.
    bool TakeDigits(bool allowMinus, bool& negative, const char*& first, const char*& last);

    const char* _at;
    const char* _end;
};

// The unsigned number at the start of the text (after white space), as "%llu" and "%u" read
// it; false when none converts.
bool LeadingU64(string_span text, uint64_t& value);
bool LeadingU32(string_span text, uint32_t& value);
bool LeadingI32(string_span text, int32_t& value);
bool LeadingI64(string_span text, int64_t& value);
bool LeadingDouble(string_span text, double& value);

// White space as the parsers trim it (blank, tab, CR, LF; no quotes, unlike string_span's set).
constexpr const char* LineSpace = " \t\r\n\v\f";

} // namespace Qorva
