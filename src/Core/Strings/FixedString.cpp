// FixedString: the growable, zero-filled text buffer (everything but the formatter).
#include "Core/Strings/FixedString.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "Core/Strings/SecureWipe.h"

namespace Qorva {

namespace {

// The empty parentheses zero the array; the text's end is found by those zeros.
char* NewZeroed(int capacity)
{
    return new char[static_cast<size_t>(capacity)]();
}

// The limit leaves room for one more byte: callers add 1 for the terminator and must stay within
// int.
int CheckedSize(size_t length)
{
    if (length > static_cast<size_t>(INT32_MAX - 1))
        throw std::bad_alloc();
    return static_cast<int>(length);
}

} // namespace

FixedString::FixedString() : _buffer(nullptr), _capacity(0) {}

FixedString::FixedString(int capacity) : _buffer(nullptr), _capacity(0)
{
    // A negative capacity also gives 64.
    int size = capacity > 0 ? capacity : 64;
    _buffer = NewZeroed(size);
    _capacity = size;
}

FixedString::FixedString(const std::string& text) : FixedString()
{
    Copy(text);
}

FixedString::FixedString(const IString& text) : FixedString()
{
    Copy(text);
}

FixedString::FixedString(const FixedString& other) : FixedString()
{
    Copy(other);
}

FixedString::FixedString(FixedString&& other) noexcept : _buffer(other._buffer), _capacity(other._capacity)
{
    // The source becomes null, so its destructor has nothing to free.
    other._buffer = nullptr;
    other._capacity = 0;
}

FixedString::~FixedString()
{
    SecureDeleteBuffer();
}

FixedString& FixedString::operator=(const FixedString& other)
{
    if (this != &other)
        Copy(other);
    return *this;
}

FixedString& FixedString::operator=(const IString& other)
{
    if (this != &other)
        Copy(other);
    return *this;
}

FixedString& FixedString::operator=(FixedString&& other) noexcept
{
    if (this != &other) {
        SecureDeleteBuffer();
        _buffer = other._buffer;
        _capacity = other._capacity;
        other._buffer = nullptr;
        other._capacity = 0;
    }
    return *this;
}

// Counts up to the first zero byte on each call, so a text with a zero inside reads as shorter.
// The capacity bounds the scan when no terminator is present.
int FixedString::GetLength() const
{
    return _buffer ? static_cast<int>(strnlen(_buffer, static_cast<size_t>(_capacity))) : 0;
}

void FixedString::SecureDeleteBuffer()
{
    if (_buffer != nullptr) {
        // The whole capacity: a longer earlier text (a password) may lie behind the terminator.
        SecureWipe(_buffer, static_cast<size_t>(_capacity));
        delete[] _buffer;
    }
    _buffer = nullptr;
    _capacity = 0;
}

void FixedString::Copy(const std::string& source)
{
    if (source.empty()) {
        SecureDeleteBuffer();
        return;
    }
    int length = CheckedSize(source.size());
    // A capacity of 64 holds 63 bytes; a text of 64 gets a new buffer of 65.
    if (_capacity < length + 1) {
        SecureDeleteBuffer();
        _buffer = NewZeroed(length + 1);
        _capacity = length + 1;
    } else {
        std::memset(_buffer, 0, static_cast<size_t>(_capacity));
    }
    std::memcpy(_buffer, source.data(), static_cast<size_t>(length));
}

void FixedString::Copy(const IString& source)
{
    if (&source == this)
        return;
    const char* text = source.GetPtr();
    if (text == nullptr) {
        SecureDeleteBuffer();
        return;
    }
    int length = source.GetLength();
    // An empty but non-null source also comes here when this string is null, and gets a buffer of
    // one zero byte.
    if (_capacity < length + 1) {
        // The source may live inside the buffer being replaced.
        char* buffer = NewZeroed(length + 1);
        std::memcpy(buffer, text, static_cast<size_t>(length));
        SecureDeleteBuffer();
        _buffer = buffer;
        _capacity = length + 1;
        return;
    }
    // The source may overlap this buffer, hence memmove, and the tail is zeroed only afterwards
    // because clearing first could erase the source.
    std::memmove(_buffer, text, static_cast<size_t>(length));
    std::memset(_buffer + length, 0, static_cast<size_t>(_capacity - length));
}

void FixedString::Append(const IString& source)
{
    if (source.empty())
        return;
    int length = GetLength();
    int added = source.GetLength();
    int needed = CheckedSize(static_cast<size_t>(length) + static_cast<size_t>(added) + 1);
    // Expand adds to the capacity rather than setting it: 6 bytes in a buffer of 8 plus 5 more
    // need 12, and the buffer grows to 20.
    if (_capacity < needed)
        Expand(needed);
    // The source pointer is asked for after Expand, so a string appended to itself is read from
    // its new buffer.
    std::memmove(_buffer + length, source.GetPtr(), static_cast<size_t>(added));
    _buffer[length + added] = '\0';
}

// The argument is the growth, not the new size; zero or less changes nothing. The old content is
// kept, with zeros behind it.
void FixedString::Expand(int n)
{
    if (n <= 0)
        return;
    int capacity = CheckedSize(static_cast<size_t>(_capacity) + static_cast<size_t>(n));
    char* buffer = NewZeroed(capacity);
    if (_buffer != nullptr)
        std::memcpy(buffer, _buffer, static_cast<size_t>(_capacity));
    SecureDeleteBuffer();
    _buffer = buffer;
    _capacity = capacity;
}

// Here the argument is the new size. The old text is wiped and lost, and zero or less leaves the
// string null.
void FixedString::Reallocate(int n)
{
    SecureDeleteBuffer();
    if (n > 0) {
        _buffer = NewZeroed(n);
        _capacity = n;
    }
}

void FixedString::Zero()
{
    if (_buffer != nullptr)
        std::memset(_buffer, 0, static_cast<size_t>(_capacity));
}

void FixedString::Replace(char from, char to)
{
    if (_buffer == nullptr)
        return;
    for (int i = 0; i < _capacity && _buffer[i] != '\0'; ++i)
        if (_buffer[i] == from)
            _buffer[i] = to;
}

bool FixedString::ReadLine()
{
    if (_buffer == nullptr) {
        _buffer = NewZeroed(256);
        _capacity = 256;
    } else {
        // Zeroed whole, so a password read earlier does not stay behind the new line.
        std::memset(_buffer, 0, static_cast<size_t>(_capacity));
    }
    // fgets needs room for at least one character and its terminator.
    if (_capacity < 2)
        Reallocate(256);
    // A line longer than the buffer arrives in pieces: with 256 bytes, one call takes 255 and the
    // next continues from there.
    if (std::fgets(_buffer, _capacity, stdin) == nullptr) {
        _buffer[0] = '\0';
        return false;
    }
    int length = GetLength();
    if (length > 0 && _buffer[length - 1] == '\n')
        _buffer[length - 1] = '\0';
    return true;
}

void FixedString::EnsureRoom(int position, int needed)
{
    // Computed in 64 bits so the sum cannot overflow; the extra byte is for the terminator.
    int64_t required = static_cast<int64_t>(position) + needed + 1;
    if (required <= _capacity)
        return;
    // Grows at least to double, which keeps repeated small writes cheap. Capacity 100, position 90
    // and 20 more bytes require 111; the growth is 100, not 11, giving 200.
    int64_t grow = std::max<int64_t>(_capacity, required - _capacity);
    // Where doubling would pass the int limit, only the missing bytes are added.
    if (static_cast<int64_t>(_capacity) + grow > INT32_MAX - 1)
        grow = required - _capacity;
    Expand(CheckedSize(static_cast<size_t>(grow)));
}

} // namespace Qorva
