// string_span and string: views, owning text, search, split, trim, alignment and parsing.
#include "Core/Strings/string_span.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <locale.h>
#include <ostream>

#include "Core/Framework/Exception.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/CLocaleStackLock.h"
#include "Core/Strings/format_argument.h"

namespace Qorva {

namespace {

// Case-insensitive comparison folds ASCII letters through AsciiLower one byte at a time. The
// caller must already have checked that both sides hold n bytes.
bool BytesEqual(const char* a, const char* b, size_t n, bool case_sensitive)
{
    // The n == 0 test keeps memcmp from being handed a null pointer when an empty span has no text
    // behind it.
    if (case_sensitive)
        return n == 0 || std::memcmp(a, b, n) == 0;
    for (size_t i = 0; i < n; ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

bool InSet(char c, const char* chars, size_t count)
{
    // The callers pass strlen(chars) as count, so the set's terminator is not a member and a zero
    // byte in the text is never trimmed.
    return std::memchr(chars, c, count) != nullptr;
}

} // namespace

// ---- string_span -------------------------------------------------------------------------

string_span::string_span(const IString& text) : _ptr(text.GetPtr()), _length(0)
{
    // A zero or negative length leaves an empty span that still has a non-null pointer, which the
    // search and equality methods treat differently from a null one.
    if (_ptr != nullptr && text.GetLength() > 0)
        _length = static_cast<size_t>(text.GetLength());
}

// Makes a subspan clamped to the parent. A start past the end gives a null span, while a start
// exactly at the end gives an empty, non-null one.
string_span::string_span(const string_span& other, size_t start, size_t count) : _ptr(nullptr), _length(0)
{
    if (start > other._length)
        return;
    _ptr = other._ptr ? other._ptr + start : nullptr;
    size_t rest = other._length - start;
    // Taking the minimum with the remaining length, rather than adding start and count, lets npos
    // mean "to the end" without overflow.
    _length = _ptr ? std::min(count, rest) : 0;
}

string_span& string_span::operator=(const string_span& other)
{
    _ptr = other._ptr;
    _length = other._length;
    return *this;
}

string_span string_span::right(size_t n) const
{
    // Also catches a null span, whose length is 0, so no pointer arithmetic is done on null.
    if (n >= _length)
        return *this;
    return string_span(_ptr + (_length - n), n);
}

string string_span::str() const
{
    return string(*this);
}

// Three-way comparison by content. A null span and an empty one compare as 0 here, whereas
// is_equal tells them apart.
int string_span::compare_str(const string_span& other, bool case_sensitive) const
{
    if (_ptr == nullptr && other._ptr == nullptr)
        return 0;
    size_t n = std::min(_length, other._length);
    for (size_t i = 0; i < n; ++i) {
        // Signed bytes: 0x80..0xFF sort before the ASCII range.
        signed char a = static_cast<signed char>(case_sensitive ? _ptr[i] : AsciiLower(_ptr[i]));
        signed char b = static_cast<signed char>(case_sensitive ? other._ptr[i] : AsciiLower(other._ptr[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    // The common prefix matched, so the shorter text sorts first: "ab" comes before "abc".
    if (_length > n)
        return 1;
    return other._length > n ? -1 : 0;
}

// Null equals only null, so a null span and an empty non-null one are unequal. Use operator==
// where the two should count as the same.
bool string_span::is_equal(const string_span& other, bool case_sensitive) const
{
    if (_ptr == nullptr)
        return other._ptr == nullptr;
    if (other._ptr == nullptr || _length != other._length)
        return false;
    return BytesEqual(_ptr, other._ptr, _length, case_sensitive);
}

// Orders by address and then by length, never by content, so equal text stored in two places
// compares as different. std::less gives a total order even for pointers into unrelated buffers.
int string_span::compare_ref(const string_span& other) const
{
    if (_ptr != other._ptr)
        return std::less<const char*>()(_ptr, other._ptr) ? -1 : 1;
    if (_length != other._length)
        return _length < other._length ? -1 : 1;
    return 0;
}

// Returns the offset of the first match, or npos if there is none or either side is null. An empty
// non-null needle matches at 0.
size_t string_span::first_index_of(const string_span& other, bool case_sensitive) const
{
    if (_ptr == nullptr || other._ptr == nullptr || other._length > _length)
        return npos;
    if (other._length == 0)
        return 0;
    // The last offset where a match can still start; the length check above keeps it from
    // wrapping. A text of 5 and a needle of 2 give 3.
    size_t last = _length - other._length;
    if (other._length == 1 && case_sensitive) {
        // Short texts (option pieces, keys, rendered values) are scanned faster than a call.
        if (_length < 32) {
            for (size_t i = 0; i < _length; ++i)
                if (_ptr[i] == other._ptr[0])
                    return i;
            return npos;
        }
        const void* hit = std::memchr(_ptr, other._ptr[0], _length);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - _ptr) : npos;
    }
    if (case_sensitive) {
        const char* p = _ptr;
        const char* stop = _ptr + last;
        while (p <= stop) {
            // Searches only the offsets where the whole needle still fits, so the memcmp below
            // cannot read past the end of the text.
            p = static_cast<const char*>(std::memchr(p, other._ptr[0], static_cast<size_t>(stop - p) + 1));
            if (p == nullptr)
                return npos;
            if (std::memcmp(p, other._ptr, other._length) == 0)
                return static_cast<size_t>(p - _ptr);
            ++p;
        }
        return npos;
    }
    // memchr cannot fold case, so every possible offset is compared in full.
    for (size_t p = 0; p <= last; ++p)
        if (BytesEqual(_ptr + p, other._ptr, other._length, false))
            return p;
    return npos;
}

size_t string_span::last_index_of(const string_span& other, bool case_sensitive) const
{
    if (_ptr == nullptr || other._ptr == nullptr || other._length > _length)
        return npos;
    // The decrement happens inside the test, so the body sees every offset down to 0 without the
    // unsigned counter wrapping. A text of 5 and a needle of 2 start p at 4, and the body runs
    // with 3, 2, 1, 0. An empty needle matches at the text's length.
    for (size_t p = _length - other._length + 1; p-- > 0;)
        if (BytesEqual(_ptr + p, other._ptr, other._length, case_sensitive))
            return p;
    return npos;
}

bool string_span::starts_with(const string_span& other, bool case_sensitive) const
{
    // Null on either side is never a match, but an empty non-null prefix matches every non-null
    // text.
    if (_ptr == nullptr || other._ptr == nullptr || other._length > _length)
        return false;
    return BytesEqual(_ptr, other._ptr, other._length, case_sensitive);
}

bool string_span::ends_with(const string_span& other, bool case_sensitive) const
{
    if (_ptr == nullptr || other._ptr == nullptr || other._length > _length)
        return false;
    return BytesEqual(_ptr + (_length - other._length), other._ptr, other._length, case_sensitive);
}

// Cuts at the first separator and drops it. With no match the whole text comes first and the
// second half is null; "a=" cut at "=" has an empty, non-null second half instead. split depends
// on that difference to know when to stop.
std::pair<string_span, string_span> string_span::split_on_first(const string_span& separator, bool case_sensitive) const
{
    size_t p = first_index_of(separator, case_sensitive);
    if (p == npos)
        return {*this, string_span()};
    return {substring(0, p), substring(p + separator._length, npos)};
}

// Same contract as split_on_first, but cuts at the last match: "a.b.c" at "." gives "a.b" and "c".
std::pair<string_span, string_span> string_span::split_on_last(const string_span& separator, bool case_sensitive) const
{
    size_t p = last_index_of(separator, case_sensitive);
    if (p == npos)
        return {*this, string_span()};
    return {substring(0, p), substring(p + separator._length, npos)};
}

// The pieces are views into this text, so the text must outlive them. "a,,b" split at "," gives
// "a", "" and "b", or just "a" and "b" with skip_empty.
std::vector<string_span> string_span::split(const string_span& separator, bool skip_empty, bool case_sensitive) const
{
    std::vector<string_span> pieces;
    // An empty separator matches at every position without consuming anything.
    if (separator.empty()) {
        if (!(skip_empty && empty()))
            pieces.push_back(*this);
        return pieces;
    }
    auto parts = split_on_first(separator, case_sensitive);
    // A null second half means no separator was found, so testing for empty instead would lose the
    // last piece of "a,".
    while (!parts.second.is_null()) {
        if (!(skip_empty && parts.first.empty()))
            pieces.push_back(parts.first);
        parts = parts.second.split_on_first(separator, case_sensitive);
    }
    // The text after the last separator, or the whole text if there was no separator, is still
    // waiting in parts.first.
    if (!(skip_empty && parts.first.empty()))
        pieces.push_back(parts.first);
    return pieces;
}

string_span string_span::trim_left(const char* chars) const
{
    size_t count = chars ? std::strlen(chars) : 0;
    // A null or empty character set trims nothing.
    if (_length == 0 || count == 0)
        return *this;
    size_t start = 0;
    while (start < _length && InSet(_ptr[start], chars, count))
        ++start;
    return substring(start, npos);
}

string_span string_span::trim_right(const char* chars) const
{
    size_t count = chars ? std::strlen(chars) : 0;
    if (_length == 0 || count == 0)
        return *this;
    size_t end = _length;
    while (end > 0 && InSet(_ptr[end - 1], chars, count))
        --end;
    return substring(0, end);
}

string_span string_span::trim(const char* chars) const
{
    // If every byte is in the set, trim_left consumes them all and trim_right returns at once on
    // the empty rest.
    return trim_left(chars).trim_right(chars);
}

string string_span::operator+(const string_span& other) const
{
    string result;
    result.reserve(_length + other._length);
    result += *this;
    result += other;
    return result;
}

// Returns a copy without count bytes from pos. Removing 3 at 2 from "abcdef" joins "ab" and the
// tail from 5, giving "abf". A pos past the end changes nothing.
string string_span::remove(size_t pos, size_t count) const
{
    if (pos > _length || count == 0)
        return string(*this);
    string result;
    result.reserve(_length);
    result += substring(0, pos);
    // Comparing with the remaining length avoids overflow in pos + count when count is npos.
    // Appending empty text leaves a null string null, so the other branch makes the result empty
    // but non-null when a non-null source was removed entirely.
    if (count < _length - pos)
        result += substring(pos + count, npos);
    else if (result.is_null() && _ptr != nullptr)
        result = string_span(_ptr, 0);
    return result;
}

// A pos at or past the end appends instead of failing.
string string_span::insert(const string_span& what, size_t pos) const
{
    string result;
    result.reserve(_length + what._length);
    if (pos == 0) {
        result += what;
        result += *this;
    } else if (pos < _length) {
        result += substring(0, pos);
        result += what;
        result += substring(pos, npos);
    } else {
        result += *this;
        result += what;
    }
    return result;
}

namespace {

// A copy of `text` with every byte passed through `map`; empty text gives an empty string.
string MapBytes(const string_span& text, char (*map)(char))
{
    string result;
    if (text.empty())
        return result;
    result = text;
    // The bytes written belong to the local copy made just above, so the caller's text is
    // untouched.
    char* bytes = const_cast<char*>(result.c_str());
    for (size_t i = 0; i < text.size(); ++i)
        bytes[i] = map(bytes[i]);
    return result;
}

} // namespace

string string_span::to_upper() const
{
    return MapBytes(*this, AsciiUpper);
}

string string_span::to_lower() const
{
    return MapBytes(*this, AsciiLower);
}

// Replaces matches from left to right and never rescans inserted text, so a 'to' that contains
// 'from' cannot loop forever. Replacing "aa" with "a" in "aaa" gives "aa": one match, then the
// leftover "a".
string string_span::replace(const string_span& from, const string_span& to, bool case_sensitive) const
{
    // An empty 'from' would match everywhere without advancing.
    if (from.empty())
        return string(*this);
    size_t found = first_index_of(from, case_sensitive);
    if (found == npos)
        return string(*this);
    string result;
    // Reserves room for four growing replacements. This is only a guess; further ones make the
    // buffer grow as needed.
    result.reserve(_length + (to._length > from._length ? 4 * (to._length - from._length) : 0));
    string_span rest = *this;
    while (found != npos) {
        result += rest.substring(0, found);
        result += to;
        rest = rest.substring(found + from._length, npos);
        found = rest.first_index_of(from, case_sensitive);
    }
    result += rest;
    return result;
}

// Puts the text at the right by filling on the left: "42" at width 5 with '0' gives "00042".
// Longer text is returned whole, or cut to its first width bytes if trunc is set. A '\0' fill
// means no padding, so the result may be shorter than width.
string string_span::align_right(size_t width, char fill, bool trunc) const
{
    if (width < _length)
        return trunc ? string(left(width)) : string(*this);
    string result;
    result.reserve(width);
    if (fill != '\0')
        result += string(width - _length, fill);
    result += *this;
    return result;
}

string string_span::align_left(size_t width, char fill, bool trunc) const
{
    if (width < _length)
        return trunc ? string(left(width)) : string(*this);
    string result;
    result.reserve(width);
    result += *this;
    if (fill != '\0')
        result += string(width - _length, fill);
    return result;
}

// An odd leftover goes to the right: "ab" at width 5 with '*' has d = 3, so one fill byte before
// and two after, "*ab**".
string string_span::align_center(size_t width, char fill, bool trunc) const
{
    if (width < _length)
        return trunc ? string(left(width)) : string(*this);
    size_t d = width - _length;
    string result;
    result.reserve(width);
    if (fill != '\0')
        result += string(d / 2, fill);
    result += *this;
    if (fill != '\0')
        result += string(d - d / 2, fill);
    return result;
}

// The padding methods name the side that is filled and the align methods the side where the text
// ends up, so left here maps to right there.
string string_span::padding_left(size_t width, char fill, bool trunc) const
{
    return align_right(width, fill, trunc);
}

string string_span::padding_right(size_t width, char fill, bool trunc) const
{
    return align_left(width, fill, trunc);
}

string string_span::padding_both_sides(size_t width, char fill, bool trunc) const
{
    return align_center(width, fill, trunc);
}

namespace {

template <typename Pieces>
string JoinPieces(const Pieces& pieces, const string_span& separator, bool skip_empty)
{
    string result;
    // Tracks whether a piece has been written rather than whether the result is empty, so a
    // leading empty piece still gets its separator: "" and "a" joined with "," give ",a".
    bool first = true;
    for (const string_span& piece : pieces) {
        if (skip_empty && piece.empty())
            continue;
        if (!first)
            result += separator;
        result += piece;
        first = false;
    }
    return result;
}

} // namespace

string string_span::join(const std::vector<string_span>& pieces, const string_span& separator, bool skip_empty)
{
    return JoinPieces(pieces, separator, skip_empty);
}

// Pieces are joined in the set's order, not the order in which they were inserted.
string string_span::join(const std::set<string_span>& pieces, const string_span& separator, bool skip_empty)
{
    return JoinPieces(pieces, separator, skip_empty);
}

int64_t string_span::parse_i64(int base) const
{
    // strtoll needs a terminated string, and a view may end in the middle of a larger text.
    std::string text = std_str();
    // strtoll sets errno on failure but does not reset it on success, so an old value would look
    // like an error here.
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, base);
    // Saved at once, because later library calls may change errno.
    int error = errno;
    // Only an out-of-range number fails; an invalid base or no digits give 0.
    if (error == ERANGE) {
        string format = string_span("Parsing \"{0,s}\" i64 base{1,n} - error: ") + string_span(std::strerror(error));
        throw InvalidDataException(format, format_arguments(*this, base));
    }
    if (error != 0)
        return 0;
    return value;
}

namespace {

// Parses at 64 bits and checks the bounds before narrowing, so an out-of-range value throws
// instead of wrapping: "300" as u8 parses to 300, exceeds 255 and throws. Numbers beyond 64 bits
// already throw in parse_i64.
template <typename T>
T ParseInRange(const string_span& text, int base, int64_t low, int64_t high, const char* message)
{
    int64_t value = text.parse_i64(base);
    // The cast selects the long long argument, recorded as 64 bits. Where int64_t is long, the
    // value would otherwise be recorded as 32 bits wide.
    if (value < low || value > high)
        throw InvalidDataException(string_span(message), format_arguments(text, base, static_cast<long long>(value)));
    return static_cast<T>(value);
}

} // namespace

int8_t string_span::parse_i8(int base) const
{
    return ParseInRange<int8_t>(*this, base, -128, 127, "Overflow Parsing \"{0,s}\" i8 base{1,n} - (value is {2,n64}): ");
}

uint8_t string_span::parse_u8(int base) const
{
    return ParseInRange<uint8_t>(*this, base, 0, 255, "Overflow Parsing \"{0,s}\" u8 base{1,n} - (value is {2,n64}): ");
}

int16_t string_span::parse_i16(int base) const
{
    return ParseInRange<int16_t>(*this, base, -32768, 32767, "Overflow Parsing \"{0,s}\" i16 base{1,n} - (value is {2,n64}): ");
}

uint16_t string_span::parse_u16(int base) const
{
    return ParseInRange<uint16_t>(*this, base, 0, 65535, "Overflow Parsing \"{0,s}\" u16 base{1,n} - (value is {2,n64}): ");
}

int string_span::parse_int(int base) const
{
    return ParseInRange<int>(*this, base, INT32_MIN, INT32_MAX, "Overflow Parsing \"{0,s}\" int base{1,n} - (value is {2,n64}): ");
}

unsigned int string_span::parse_uint(int base) const
{
    return ParseInRange<unsigned int>(*this, base, 0, UINT32_MAX, "Overflow Parsing \"{0,s}\" uint base{1,n} - (value is {2,n64}): ");
}

uint32_t string_span::parse_u32(int base) const
{
    return ParseInRange<uint32_t>(*this, base, 0, UINT32_MAX, "Overflow Parsing \"{0,s}\" u32 base{1,n} - (value is {2,n64}): ");
}

// Unlike parse_int, keeps the low 32 bits without a range check, so "4294967295" gives -1 where
// parse_int throws. Values beyond 64 bits still throw in parse_i64.
int32_t string_span::parse_i32(int base) const
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(parse_i64(base))));
}

// Matches the whole text against the word lists, ignoring ASCII case but not trimming, so " true"
// throws, as do empty and null text.
bool string_span::parse_bool() const
{
    static const char* const truths[] = {"true", "yes", "y", "t", "1", "-1"};
    static const char* const falsehoods[] = {"false", "no", "f", "n", "0"};
    for (const char* word : truths)
        if (is_equal(word, false))
            return true;
    for (const char* word : falsehoods)
        if (is_equal(word, false))
            return false;
    throw InvalidDataException(string_span("Parsing \"{0,s}\" to bool"), format_arguments(*this));
}

double string_span::parse_double() const
{
    string_span text = trim(trim_chars);
    // Requires a digit first or right after one sign, so ".5", "inf" and "nan" give NaN without
    // reaching strtod_l.
    bool number = !text.empty() &&
                  (IsAsciiDigit(text[0]) || ((text[0] == '-' || text[0] == '+') && IsAsciiDigit(text[1])));
    if (!number)
        return std::numeric_limits<double>::quiet_NaN();
    std::string copy = text.std_str();
    // The C locale object: a decimal comma in the user's locale must not change what a
    // number read from a file or a command means, whatever another thread is rendering.
    double value = strtod_l(copy.c_str(), nullptr, LocaleObjects::C());
    // A number too large for a double, such as "1e999", comes back as infinity and is reported as
    // NaN like other unusable input.
    if (std::isinf(value))
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

string string_span::format(const format_arguments& args) const
{
    return format(args.vector());
}

// The operators go through compare_str, so they are case-sensitive and treat null and empty as
// equal.
bool operator==(const string_span& a, const string_span& b)
{
    return a.compare_str(b, true) == 0;
}

bool operator!=(const string_span& a, const string_span& b)
{
    return a.compare_str(b, true) != 0;
}

bool operator<(const string_span& a, const string_span& b)
{
    return a.compare_str(b, true) < 0;
}

bool operator>(const string_span& a, const string_span& b)
{
    return a.compare_str(b, true) > 0;
}

bool operator<=(const string_span& a, const string_span& b)
{
    return a.compare_str(b, true) <= 0;
}

bool operator>=(const string_span& a, const string_span& b)
{
    return a.compare_str(b, true) >= 0;
}

std::ostream& operator<<(std::ostream& out, const string_span& text)
{
    // write outputs exactly size() bytes, so the text needs no terminator, but the stream's width
    // and fill do not apply.
    if (text.data() != nullptr)
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return out;
}

// ---- string ------------------------------------------------------------------------------

string::string() : string_span(), _buffer(_inline), _capacity(inline_capacity)
{
    _inline[0] = '\0';
}

string::string(const string_span& text) : string()
{
    assign_bytes(text.data(), text.size());
}

string::string(const char* text) : string()
{
    string_span view(text);
    assign_bytes(view.data(), view.size());
}

string::string(const std::string& text) : string()
{
    // data() of a std::string is never null, so an empty one gives an empty, non-null string,
    // while a null span gives a null string.
    assign_bytes(text.data(), text.size());
}

string::string(const IString& text) : string()
{
    string_span view(text);
    assign_bytes(view.data(), view.size());
}

string::string(const string& other) : string()
{
    assign_bytes(other._ptr, other._length);
}

// Delegating to the default constructor first gives adopt a valid inline buffer to work with.
string::string(string&& other) noexcept : string()
{
    adopt(other);
}

string::string(size_t count, char fill) : string()
{
    // A zero count or a '\0' fill leaves the string null.
    if (count == 0 || fill == '\0')
        return;
    reserve_buffer(count);
    std::memset(_buffer, fill, count);
    _buffer[count] = '\0';
    _ptr = _buffer;
    _length = count;
}

string::~string()
{
    release_heap();
}

string& string::operator=(const string_span& other)
{
    assign_bytes(other.data(), other.size());
    return *this;
}

string& string::operator=(const string& other)
{
    assign_bytes(other._ptr, other._length);
    return *this;
}

string& string::operator=(string&& other) noexcept
{
    if (this != &other)
        adopt(other);
    return *this;
}

// Returns to the inline buffer but leaves _ptr and _length alone. They may then refer to freed
// memory, so a caller that keeps the string must set them next.
void string::release_heap()
{
    if (_buffer != _inline)
        delete[] _buffer;
    _buffer = _inline;
    _capacity = inline_capacity;
}

// Ensures capacity for n bytes plus the terminator, keeping the content and its null state.
// Growing moves the text, so views into the old buffer become invalid.
void string::reserve_buffer(size_t n)
{
    if (n < _capacity)
        return;
    // Growing by at least half keeps repeated appends from reallocating each time. With a capacity
    // of 100, asking for 100 gives max(100, 150) + 1 = 151.
    size_t size = std::max(n, _capacity + _capacity / 2) + 1;
    // Allocated before anything is changed, so if new throws the string is still intact.
    char* buffer = new char[size];
    if (_ptr != nullptr)
        std::memcpy(buffer, _buffer, _length);
    buffer[_ptr != nullptr ? _length : 0] = '\0';
    if (_buffer != _inline)
        delete[] _buffer;
    _buffer = buffer;
    _capacity = size;
    if (_ptr != nullptr)
        _ptr = _buffer;
}

void string::reserve(size_t n)
{
    reserve_buffer(n);
}

// Replaces the content. Null bytes make the string null and free its heap buffer, while a non-null
// pointer with length 0 makes it empty but not null.
void string::assign_bytes(const char* bytes, size_t length)
{
    if (bytes == nullptr) {
        clear();
        return;
    }
    // Assigning a view of the string to itself, such as the "llo" of "hello", overlaps the
    // destination, so it needs memmove and must not reallocate. std::less gives a defined order
    // for pointers that may be unrelated.
    if (std::less_equal<const char*>()(_buffer, bytes) && std::less<const char*>()(bytes, _buffer + _capacity)) {
        // A piece of this very text: it already fits.
        std::memmove(_buffer, bytes, length);
    } else {
        if (length >= _capacity) {
            // The old content is about to be overwritten; dropping it first saves reserve_buffer
            // from copying it.
            _ptr = nullptr;
            _length = 0;
            reserve_buffer(length);
        }
        std::memcpy(_buffer, bytes, length);
    }
    _buffer[length] = '\0';
    _ptr = _buffer;
    _length = length;
}

string& string::operator+=(const string_span& text)
{
    // Appending nothing leaves a null string null rather than making it empty.
    if (text.data() == nullptr || text.size() == 0)
        return *this;
    const char* bytes = text.data();
    size_t added = text.size();
    size_t length = _ptr ? _length : 0;
    if (length + added >= _capacity) {
        // The appended text may lie in this buffer, as in s += s, and growing would free it. Its
        // offset is noted before the growth and applied to the new buffer afterwards.
        bool own = std::less_equal<const char*>()(_buffer, bytes) && std::less<const char*>()(bytes, _buffer + _capacity);
        size_t offset = own ? static_cast<size_t>(bytes - _buffer) : 0;
        reserve_buffer(length + added);
        if (own)
            bytes = _buffer + offset;
    }
    std::memmove(_buffer + length, bytes, added);
    _buffer[length + added] = '\0';
    _ptr = _buffer;
    _length = length + added;
    return *this;
}

string& string::operator+=(char c)
{
    // A '\0' is ignored here, though zero bytes inside an appended span are kept.
    if (c == '\0')
        return *this;
    return *this += string_span(&c, 1);
}

// Takes over other's content and leaves other null but reusable. A heap buffer changes owner
// without copying; inline text has to be copied because it lives inside other.
void string::adopt(string& other)
{
    // Without this check the resets at the end would wipe the string's own content.
    if (&other == this)
        return;
    if (other._ptr == nullptr) {
        clear();
    } else if (other._buffer == other._inline) {
        // Cannot allocate: inline text is shorter than inline_capacity and no buffer here is ever
        // smaller than that. The noexcept moves rely on this.
        assign_bytes(other._ptr, other._length);
    } else {
        release_heap();
        _buffer = other._buffer;
        _capacity = other._capacity;
        _ptr = _buffer;
        _length = other._length;
        // other must let go of the heap buffer before the release_heap call below, which would
        // otherwise delete memory now owned here.
        other._buffer = other._inline;
        other._capacity = inline_capacity;
    }
    other._ptr = nullptr;
    other._length = 0;
    // Frees a heap buffer that a null other had merely reserved; after a transfer there is nothing
    // left to free.
    other.release_heap();
}

// Makes the string null, not merely empty, and gives up any reserved heap capacity.
void string::clear()
{
    release_heap();
    _ptr = nullptr;
    _length = 0;
}

} // namespace Qorva
