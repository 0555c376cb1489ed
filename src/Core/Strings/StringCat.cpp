// StringCat: appends into a FixedString buffer that doubles as it fills.
#include "Core/Strings/StringCat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "Core/Strings/FormatArgs.h"

namespace Qorva {

StringCat::StringCat() : _length(0), _text(64) {}

StringCat::StringCat(int capacity) : _length(0), _text(capacity > 0 ? capacity : 64) {}

StringCat::StringCat(const StringCat& other) : _length(0), _text(other._text.GetCapacity())
{
    AppendBytes(other.GetPtr(), other._length);
}

StringCat::~StringCat() = default;

StringCat& StringCat::operator=(const StringCat& other)
{
    // Without this check Clear would zero the text that is about to be copied.
    if (this != &other) {
        Clear();
        AppendBytes(other.GetPtr(), other._length);
    }
    return *this;
}

// Every Append ends here. Null bytes or a count of 0 or less change nothing.
void StringCat::AppendBytes(const char* bytes, int count)
{
    if (bytes == nullptr || count <= 0)
        return;
    int capacity = _text.GetCapacity();
    // Counts the terminator, in 64 bits so that the sum cannot overflow before the limit check.
    int64_t needed = static_cast<int64_t>(_length) + count + 1;
    if (needed > INT32_MAX - 1)
        throw std::bad_alloc();
    if (needed >= capacity) {
        // The source may be this very text; keep it apart from the buffer that is replaced.
        bool self = bytes >= _text.GetPtr() && bytes < _text.GetPtr() + capacity;
        int offset = self ? static_cast<int>(bytes - _text.GetPtr()) : 0;
        // Asks for the current capacity again, or the shortfall if larger. At capacity 64, needing
        // 71 asks for 64 more; needing 201 asks for 137.
        int64_t grow = std::max<int64_t>(capacity, needed - capacity);
        // Near the int limit doubling would overshoot, so only the shortfall is requested.
        if (capacity + grow > INT32_MAX - 1)
            grow = needed - capacity;
        _text.Expand(static_cast<int>(grow));
        // Expand may have moved the text, so the source is found again by its offset.
        if (self)
            bytes = _text.GetPtr() + offset;
    }
    char* buffer = const_cast<char*>(_text.GetPtr());
    std::memmove(buffer + _length, bytes, static_cast<size_t>(count));
    _length += count;
    buffer[_length] = '\0';
}

void StringCat::Append(const char* text)
{
    if (text == nullptr)
        return;
    AppendBytes(text, static_cast<int>(std::strlen(text)));
}

void StringCat::Append(char c)
{
    // A zero byte would end the text early for C-string readers while _length went on counting.
    if (c != '\0')
        AppendBytes(&c, 1);
}

void StringCat::Append(const IString& text)
{
    AppendBytes(text.GetPtr(), text.GetLength());
}

void StringCat::Append(const char* format, const FormatArgs& args)
{
    FixedString formatted(format, args);
    AppendBytes(formatted.GetPtr(), formatted.GetLength());
}

void StringCat::Clear()
{
    char* buffer = const_cast<char*>(_text.GetPtr());
    // Only the used bytes are zeroed; the capacity stays for the next Append.
    if (buffer != nullptr && _length > 0)
        std::memset(buffer, 0, static_cast<size_t>(_length));
    _length = 0;
}

} // namespace Qorva
