// ColumnScanner: C-locale column reading without buffers or wrap-around.
#include "Collecting/Unix/Linux/Parse/ColumnScanner.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Qorva {

void ColumnScanner::SkipSpace()
{
    while (_at != _end && IsSpace(*_at))
        ++_at;
}

// Works on a local pointer and leaves _at alone, so a reader can still refuse the number after its
// digits are found. Callers move _at to last only on success, which is why a failed read consumes
// nothing, leading blanks included.
bool ColumnScanner::TakeDigits(bool allowMinus, bool& negative, const char*& first, const char*& last)
{
    const char* p = _at;
    while (p != _end && IsSpace(*p))
        ++p;
    negative = false;
    // Without allowMinus a "-" stays where it is and the digit run comes out empty, so "-5" fails
    // for an unsigned column instead of wrapping to a huge value.
    if (p != _end && (*p == '+' || (allowMinus && *p == '-'))) {
        negative = *p == '-';
        ++p;
    }
    first = p;
    while (p != _end && IsDigit(*p))
        ++p;
    last = p;
    return last != first;
}

bool ColumnScanner::ReadU64(uint64_t& value)
{
    bool negative = false;
    const char* first = nullptr;
    const char* last = nullptr;
    if (!TakeDigits(false, negative, first, last))
        return false;
    uint64_t read = 0;
    // The range holds digits only, so what can fail here is the size: 18446744073709551616 is
    // refused.
    std::from_chars_result result = std::from_chars(first, last, read);
    if (result.ec != std::errc() || result.ptr != last)
        return false;
    value = read;
    _at = last;
    return true;
}

bool ColumnScanner::ReadU32(uint32_t& value)
{
    // ReadU64 advances before the narrower limit is checked, so it runs on a copy: 4294967296
    // reads there, fails the limit, and this scanner still stands in front of it.
    ColumnScanner probe = *this;
    uint64_t wide = 0;
    if (!probe.ReadU64(wide) || wide > std::numeric_limits<uint32_t>::max())
        return false;
    value = static_cast<uint32_t>(wide);
    *this = probe;
    return true;
}

bool ColumnScanner::ReadI64(int64_t& value)
{
    bool negative = false;
    const char* first = nullptr;
    const char* last = nullptr;
    if (!TakeDigits(true, negative, first, last))
        return false;
    uint64_t magnitude = 0;
    std::from_chars_result result = std::from_chars(first, last, magnitude);
    if (result.ec != std::errc() || result.ptr != last)
        return false;
    // The negative side reaches one further: 9223372036854775808 is taken with a minus and refused
    // without.
    uint64_t const limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    if (magnitude > limit)
        return false;
    // Negated while still unsigned, because the magnitude 9223372036854775808 has no positive
    // int64_t to negate.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    _at = last;
    return true;
}

bool ColumnScanner::ReadI32(int32_t& value)
{
    ColumnScanner probe = *this;
    int64_t wide = 0;
    if (!probe.ReadI64(wide) || wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(wide);
    *this = probe;
    return true;
}

bool ColumnScanner::ReadDouble(double& value)
{
    const char* p = _at;
    while (p != _end && IsSpace(*p))
        ++p;
    // from_chars takes no leading '+', which strtod does.
    const char* start = (p != _end && *p == '+') ? p + 1 : p;
    // from_chars would take the minus itself, so "+-5" has to be refused before the call.
    if (start != p && (start == _end || *start == '-'))
        return false;
    double read = 0.0;
    std::from_chars_result result = std::from_chars(start, _end, read, std::chars_format::general);
    // from_chars converts "inf" and "nan" without an error, so the error code alone is not enough.
    if (result.ec != std::errc() || !std::isfinite(read))
        return false;
    value = read;
    _at = result.ptr;
    return true;
}

bool ColumnScanner::SkipNumber()
{
    bool negative = false;
    const char* first = nullptr;
    const char* last = nullptr;
    // Nothing is converted, so a counter too long for 64 bits is still stepped over.
    if (!TakeDigits(true, negative, first, last))
        return false;
    _at = last;
    return true;
}

bool ColumnScanner::ReadWord(string_span& word, size_t maxLength)
{
    const char* p = _at;
    while (p != _end && IsSpace(*p))
        ++p;
    const char* first = p;
    while (p != _end && !IsSpace(*p))
        ++p;
    size_t const length = static_cast<size_t>(p - first);
    if (length == 0 || length > maxLength)
        return false;
    word = string_span(first, length);
    _at = p;
    return true;
}

bool ColumnScanner::SkipWord()
{
    string_span ignored;
    return ReadWord(ignored);
}

bool LeadingU64(string_span text, uint64_t& value)
{
    // The scanner is temporary, so what follows the number is not looked at: "12abc" gives 12.
    return ColumnScanner(text).ReadU64(value);
}

bool LeadingU32(string_span text, uint32_t& value)
{
    return ColumnScanner(text).ReadU32(value);
}

bool LeadingI32(string_span text, int32_t& value)
{
    return ColumnScanner(text).ReadI32(value);
}

bool LeadingI64(string_span text, int64_t& value)
{
    return ColumnScanner(text).ReadI64(value);
}

bool LeadingDouble(string_span text, double& value)
{
    return ColumnScanner(text).ReadDouble(value);
}

} // namespace Qorva
