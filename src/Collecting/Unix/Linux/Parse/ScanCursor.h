// ScanCursor: the scanf conversions that the host's files and tools were first read with
// ("%u", "%llu", "%d", "%i", "%x", "%lf", "%s", "%[^:]"), over a bounded view of one line. Unlike
// sscanf it never reads past the view, a number too large for its type fails instead of
// wrapping, a text field longer than its limit fails instead of overrunning a buffer, and no
// sign is taken for an unsigned count (no host tool prints a negative count).
// Shared by the parsers in this folder; not for the back-end classes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/Strings/string_span.h"

namespace Qorva {

class ScanCursor
{
public:
    explicit ScanCursor(string_span text) : _text(text), _at(0) {}

    // Blank, tab, line feed, vertical tab, form feed and carriage return, as isspace in C.
    static bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    void SkipBlanks();
    // The next byte, when it is c.
    bool Literal(char c);

    // Each skips blanks first, as the conversion does; on failure the position is undefined
    // and the value unchanged.
    bool Unsigned64(uint64_t& value);
    bool Unsigned32(uint32_t& value);
    bool Signed32(int32_t& value);
    bool Signed64(int64_t& value);
    // "%x": hexadecimal digits after an optional 0x.
    bool Hexadecimal32(uint32_t& value);
    // "%i": a leading 0x means hexadecimal and a leading 0 octal.
    bool CInteger(int32_t& value);
    bool Double(double& value);
    // Double, refusing "nan" and "inf": no host prints them as a figure, and they would pass
    // every range check after it.
    bool FiniteDouble(double& value);
    // "%*u"/"%*d": an optional sign and a run of digits of any length; a column only skipped
    // is never too large (the kernel's 64-bit counters among them).
    bool SkipInteger();
    // "%s": blanks skipped, then a run of non-blank bytes of 1 to maxLength bytes.
    bool Word(string_span& word, size_t maxLength);
    // "%[^stop]": no blanks skipped; 1 to maxLength bytes up to stop or the end.
    bool Until(char stop, string_span& field, size_t maxLength);

    bool AtEnd() const { return _at >= _text.size(); }
    string_span Rest() const { return _text.substring(_at); }

private:
    bool Digits(unsigned base, uint64_t& value);

    string_span _text;
    size_t _at;
};

// White space as the parsers trim it: IsBlank's set.
constexpr const char* LineBlanks = " \t\n\v\f\r";

// Truncates towards zero as a C conversion does; a value that no u64 holds (negative, too
// large, not a number) gives 0, where the C conversion would be undefined.
uint64_t TruncateToBlocks(double value);

} // namespace Qorva
