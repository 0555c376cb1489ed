// String: owned, exactly sized text; every buffer is wiped before it is freed.
#include "Core/Strings/String.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "Core/Framework/Checks.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/SecureWipe.h"

namespace Qorva {

namespace {

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Returns a new[] buffer of length + 1 bytes that the caller must hand to Take. Length 0 still
// gives a one-byte buffer, which keeps an empty text distinct from a null one.
char* NewText(const char* bytes, int length)
{
    char* buffer = new char[static_cast<size_t>(length) + 1];
    if (length > 0)
        std::memcpy(buffer, bytes, static_cast<size_t>(length));
    buffer[length] = '\0';
    return buffer;
}

// The limit is one below INT32_MAX because Take stores length + 1 in the int _capacity.
int CheckedLength(size_t length)
{
    if (length > static_cast<size_t>(INT32_MAX - 1))
        throw std::bad_alloc();
    return static_cast<int>(length);
}

// The source's bytes, null for a null source; a range outside a real source throws.
const char* SubstringSource(const IString& source, int start, int count)
{
    const char* text = source.GetPtr();
    // The sum is formed in 64 bits, since start + count could overflow an int and slip past the
    // comparison. A null source skips the check, so its callers become null whatever the range.
    if (text != nullptr && (start < 0 || count < 0 || static_cast<int64_t>(start) + count > source.GetLength()))
        ThrowIndexOutOfRange("Substring range outside the source");
    return text;
}

} // namespace

String::String() : _buffer(nullptr), _length(0), _capacity(0) {}

String::String(const char* text) : String()
{
    Copy(text);
}

String::String(const std::string& text) : String()
{
    Copy(text);
}

String::String(const std::string& text, size_t start, size_t count) : String()
{
    Copy(text.substr(start, count));
}

String::String(const IString& other) : String()
{
    Copy(other);
}

String::String(const String& other) : String()
{
    Copy(other);
}

String::String(String&& other) noexcept : _buffer(other._buffer), _length(other._length), _capacity(other._capacity)
{
    // The source must let go of the buffer, or both destructors would free it.
    other._buffer = nullptr;
    other._length = 0;
    other._capacity = 0;
}

String::~String()
{
    Release();
}

String& String::operator=(const String& other)
{
    if (this != &other)
        Copy(other);
    return *this;
}

String& String::operator=(const IString& other)
{
    if (this != &other)
        Copy(other);
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this != &other)
        Adopt(other);
    return *this;
}

String& String::operator=(const char* text)
{
    Copy(text);
    return *this;
}

void String::Release()
{
    if (_buffer != nullptr) {
        // Wipes the whole allocation, not just _length bytes, because TrimRight shortens the text
        // without reallocating.
        SecureWipe(_buffer, static_cast<size_t>(_capacity));
        delete[] _buffer;
    }
    _buffer = nullptr;
    _length = 0;
    _capacity = 0;
}

// Takes ownership of a new[] buffer of length + 1 bytes and releases the old one. Callers build
// the new buffer first, so their source may lie inside the old text, and a throwing allocation
// leaves the string unchanged. A null buffer makes the string null whatever length is passed.
void String::Take(char* buffer, int length)
{
    Release();
    _buffer = buffer;
    _length = buffer ? length : 0;
    _capacity = buffer ? length + 1 : 0;
}

void String::clear()
{
    Release();
}

void String::SecureDeleteBuffer()
{
    Release();
}

void String::Copy(const IString& source)
{
    if (&source == this)
        return;
    const char* text = source.GetPtr();
    Take(text ? NewText(text, source.GetLength()) : nullptr, source.GetLength());
}

void String::Copy(const char* source)
{
    if (source == nullptr) {
        Release();
        return;
    }
    int length = CheckedLength(std::strlen(source));
    Take(NewText(source, length), length);
}

void String::Copy(const std::string& source)
{
    int length = CheckedLength(source.size());
    Take(NewText(source.data(), length), length);
}

// Copies count bytes from offset start; a null text makes the string null without looking at the
// range.
void String::Copy(const char* text, int start, int count)
{
    if (text == nullptr) {
        Release();
        return;
    }
    if (start < 0 || count < 0)
        ThrowIndexOutOfRange("Copy range outside the text");
    // Two non-negative ints cannot overflow an unsigned size_t of at least 32 bits, so the sum is
    // exact.
    size_t end = static_cast<size_t>(start) + static_cast<size_t>(count);
    // strnlen stops at the terminator, so a short text is never read past its end.
    if (strnlen(text, end) < end)
        ThrowIndexOutOfRange("Copy range outside the text");
    Take(NewText(text + start, count), count);
}

void String::Append(const char* text)
{
    if (text == nullptr)
        return;
    // A null string has no bytes to join, so the text is simply copied; appending "" thus turns
    // null into empty.
    if (_buffer == nullptr) {
        Copy(text);
        return;
    }
    int added = CheckedLength(std::strlen(text));
    // Each length fits an int by itself, but the sum may not, so it is added as size_t and checked
    // again.
    int length = CheckedLength(static_cast<size_t>(_length) + static_cast<size_t>(added));
    char* buffer = new char[static_cast<size_t>(length) + 1];
    std::memcpy(buffer, _buffer, static_cast<size_t>(_length));
    std::memcpy(buffer + _length, text, static_cast<size_t>(added));
    buffer[length] = '\0';
    // The old buffer is released only now, after both parts are copied, so text may point into
    // this very string.
    Take(buffer, length);
}

String& String::Substring(const IString& source, int start, int count)
{
    const char* text = SubstringSource(source, start, count);
    if (text == nullptr) {
        Release();
        return *this;
    }
    Take(NewText(text + start, count), count);
    return *this;
}

// Skips leading line breaks, runs to the first zero byte or the end of the range, then steps back
// over trailing line breaks. For "\r\nab\r\n" with start 0 and count 6, first becomes 2, last goes
// to 6 and back to 4, giving "ab".
String& String::SubstringTrim(const IString& source, int start, int count)
{
    const char* text = SubstringSource(source, start, count);
    if (text == nullptr) {
        Release();
        return *this;
    }
    int first = start;
    int end = start + count;
    while (first < end && IsLineBreak(text[first]))
        ++first;
    int last = first;
    while (last < end && text[last] != '\0')
        ++last;
    while (last > first && IsLineBreak(text[last - 1]))
        --last;
    Take(NewText(text + first, last - first), last - first);
    return *this;
}

String& String::Trim(const IString& source)
{
    const char* text = source.GetPtr();
    if (text == nullptr) {
        Release();
        return *this;
    }
    int first = 0;
    int end = source.GetLength();
    while (first < end && IsAsciiWhitespace(text[first]))
        ++first;
    // Stops at first, so an all-blank source gives an empty string, not a null one.
    while (end > first && IsAsciiWhitespace(text[end - 1]))
        --end;
    Take(NewText(text + first, end - first), end - first);
    return *this;
}

String& String::TrimAndTrunc(const IString& source, int max)
{
    const char* text = source.GetPtr();
    if (text == nullptr) {
        Release();
        return *this;
    }
    int length = source.GetLength();
    int first = 0;
    while (first < length && IsAsciiWhitespace(text[first]))
        ++first;
    // The limit counts from the first non-blank byte, and blanks exposed by the cut go too: " abc
    // def" with max 4 has first = 1 and end = 5, then end drops to 4, giving "abc". A negative max
    // acts as 0.
    int end = first + std::min(max < 0 ? 0 : max, length - first);
    while (end > first && IsAsciiWhitespace(text[end - 1]))
        --end;
    Take(NewText(text + first, end - first), end - first);
    return *this;
}

String& String::TrimLeft()
{
    if (_buffer == nullptr)
        return *this;
    int first = 0;
    while (first < _length && IsAsciiWhitespace(_buffer[first]))
        ++first;
    // Reallocates only when there is something to drop and something left; an all-blank text is
    // kept as it is.
    if (first > 0 && first < _length)
        Take(NewText(_buffer + first, _length - first), _length - first);
    return *this;
}

String& String::TrimRight()
{
    if (_buffer == nullptr)
        return *this;
    // Shortens in place, overwriting each dropped blank with a terminator. _capacity keeps the
    // allocated size, which Release needs for its wipe.
    while (_length > 0 && IsAsciiWhitespace(_buffer[_length - 1]))
        _buffer[--_length] = '\0';
    return *this;
}

// An all-blank text passes through TrimLeft untouched, and TrimRight then cuts it to length 0.
String& String::Trim()
{
    TrimLeft();
    return TrimRight();
}

void String::CopyToUpper(const IString& source)
{
    const char* text = source.GetPtr();
    if (text == nullptr) {
        Release();
        return;
    }
    int length = source.GetLength();
    char* buffer = NewText(text, length);
    // Changes the new copy, so the source keeps its case, and it may even be this string.
    for (int i = 0; i < length; ++i)
        buffer[i] = AsciiUpper(buffer[i]);
    Take(buffer, length);
}

// Moves the buffer over without copying and leaves other null. The self check matters because
// Release would otherwise wipe and free the very text being adopted.
void String::Adopt(String& other)
{
    if (&other == this)
        return;
    Release();
    _buffer = other._buffer;
    _length = other._length;
    _capacity = other._capacity;
    other._buffer = nullptr;
    other._length = 0;
    other._capacity = 0;
}

} // namespace Qorva
