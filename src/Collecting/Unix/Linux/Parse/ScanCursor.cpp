/*
 * Reads numbers and text fields one after another from a view of one line, with _at as the shared
 * position that each successful read moves on. The integer readers skip blanks, take any sign or
 * prefix, let Digits collect an unsigned 64-bit magnitude and only then check it against the range
 * of their type. Double hands its text to std::from_chars instead. A failed read does not put the
 * position back, so a caller that wants another reading of the same line starts a new cursor.
 */
#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Qorva {

namespace {

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // 99 lies above the bases 8, 10 and 16 used here, so one comparison in Digits ends the number
    // at a letter, a sign or a blank alike.
    return 99;
}

} // namespace

void ScanCursor::SkipBlanks()
{
    while (_at < _text.size() && IsBlank(_text[_at]))
        ++_at;
}

bool ScanCursor::Literal(char c)
{
    if (_at >= _text.size() || _text[_at] != c)
        return false;
    ++_at;
    return true;
}

bool ScanCursor::Digits(unsigned base, uint64_t& value)
{
    uint64_t result = 0;
    size_t start = _at;
    while (_at < _text.size()) {
        int digit = DigitValue(_text[_at]);
        if (digit >= static_cast<int>(base))
            break;
        // Tests before multiplying, as the product itself could wrap. In base 10,
        // 18446744073709551615 passes, its last step comparing 1844674407370955161 with the same
        // figure; a final 6 lowers the bound to ...160 and fails.
        if (result > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(digit)) / base)
            return false;
        result = result * base + static_cast<uint64_t>(digit);
        ++_at;
    }
    if (_at == start)
        return false;
    value = result;
    return true;
}

bool ScanCursor::Unsigned64(uint64_t& value)
{
    SkipBlanks();
    return Digits(10, value);
}

bool ScanCursor::Unsigned32(uint32_t& value)
{
    uint64_t wide = 0;
    // Read at 64 bits first, so that 4294967296 is refused here instead of being narrowed to 0.
    if (!Unsigned64(wide) || wide > std::numeric_limits<uint32_t>::max())
        return false;
    value = static_cast<uint32_t>(wide);
    return true;
}

bool ScanCursor::Signed32(int32_t& value)
{
    int64_t wide = 0;
    if (!Signed64(wide) || wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(wide);
    return true;
}

bool ScanCursor::Signed64(int64_t& value)
{
    SkipBlanks();
    bool negative = Literal('-');
    if (!negative)
        Literal('+');
    uint64_t magnitude = 0;
    // Digits skips no blanks, so the sign must stand right before the number: "- 5" fails.
    if (!Digits(10, magnitude))
        return false;
    // The negative range reaches one further than the positive: 9223372036854775808 is accepted
    // only after a minus sign.
    uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (magnitude > limit)
        return false;
    // Subtracting as unsigned wraps instead of overflowing, so a magnitude of 2^63 becomes the
    // lowest int64_t.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool ScanCursor::Hexadecimal32(uint32_t& value)
{
    SkipBlanks();
    if (_text[_at] == '0' && (_text[_at + 1] == 'x' || _text[_at + 1] == 'X') && DigitValue(_text[_at + 2]) < 16)
        _at += 2;
    uint64_t wide = 0;
    if (!Digits(16, wide) || wide > std::numeric_limits<uint32_t>::max())
        return false;
    value = static_cast<uint32_t>(wide);
    return true;
}

bool ScanCursor::CInteger(int32_t& value)
{
    SkipBlanks();
    bool negative = Literal('-');
    if (!negative)
        Literal('+');
    unsigned base = 10;
    if (_at < _text.size() && _text[_at] == '0') {
        char next = _text[_at + 1];
        if ((next == 'x' || next == 'X') && DigitValue(_text[_at + 2]) < 16) {
            base = 16;
            _at += 2;
        } else {
            // The leading 0 stays for Digits to read; "010" gives 8, while "09" gives 0 and leaves
            // the 9 unread.
            base = 8;
        }
    }
    uint64_t magnitude = 0;
    if (!Digits(base, magnitude))
        return false;
    uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (magnitude > limit)
        return false;
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

bool ScanCursor::Double(double& value)
{
    SkipBlanks();
    const char* first = _text.data() + _at;
    const char* last = _text.data() + _text.size();
    bool negative = false;
    // std::from_chars accepts no leading plus, so the sign is taken off here and applied to the
    // result.
    if (first < last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    double result = 0;
    std::from_chars_result read = std::from_chars(first, last, result);
    // A figure outside the range of a double, such as 1e999, comes back with an error code and
    // fails too.
    if (read.ec != std::errc() || read.ptr == first)
        return false;
    _at = static_cast<size_t>(read.ptr - _text.data());
    value = negative ? -result : result;
    return true;
}

bool ScanCursor::FiniteDouble(double& value)
{
    double read = 0;
    if (!Double(read) || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

bool ScanCursor::SkipInteger()
{
    SkipBlanks();
    if (!Literal('-'))
        Literal('+');
    size_t const start = _at;
    while (_at < _text.size() && IsDigit(_text[_at]))
        ++_at;
    return _at != start;
}

bool ScanCursor::Word(string_span& word, size_t maxLength)
{
    SkipBlanks();
    size_t start = _at;
    while (_at < _text.size() && !IsBlank(_text[_at]))
        ++_at;
    // An overlong word fails as a whole and is never cut to maxLength.
    if (_at == start || _at - start > maxLength)
        return false;
    word = _text.substring(start, _at - start);
    return true;
}

bool ScanCursor::Until(char stop, string_span& field, size_t maxLength)
{
    size_t start = _at;
    while (_at < _text.size() && _text[_at] != stop)
        ++_at;
    // The position is left on the stop character, which the caller takes with Literal; an empty
    // field fails.
    if (_at == start || _at - start > maxLength)
        return false;
    field = _text.substring(start, _at - start);
    return true;
}

uint64_t TruncateToBlocks(double value)
{
    // 2^64 as a double; anything at or above it, below zero or NaN has no u64 value.
    constexpr double beyond = 18446744073709551616.0;
    // Written as a negated comparison because every comparison with NaN is false; the range must
    // be settled before the cast.
    if (!(value >= 0.0) || value >= beyond)
        return 0;
    return static_cast<uint64_t>(value);
}

} // namespace Qorva
