/*
 * Copies bytes between strings, Buffers and socket chains without checking or converting their
 * encoding. Every ToString overload ends its text at the first zero byte and stores it through
 * Assign, except that a null C string empties its target with Zero. The overloads that return a
 * transfer hand a new object to the caller; the others fill the caller's string.
 */
#include "Core/Encoding/Utf8.h"

#include <cstring>
#include <string>

#include "Core/Strings/FixedString.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

namespace {

// Bytes up to the first zero byte, at most `count` of them.
int TextLength(char const* bytes, int count)
{
    if (!bytes || count <= 0)
        return 0;
    void const* zero = std::memchr(bytes, 0, static_cast<size_t>(count));
    return zero ? static_cast<int>(static_cast<char const*>(zero) - bytes) : count;
}

// An empty piece stays an empty, non-null text.
void Assign(FixedString& target, char const* bytes, int length)
{
    // Taking this branch for length 0 also keeps a null pointer away from the std::string
    // constructor.
    if (length <= 0)
        target.Copy(StaticString::EmptyString);
    else
        target.Copy(std::string(bytes, static_cast<size_t>(length)));
}

} // namespace

NeverNullTransfer<Buffer> Utf8::ToBuffer(IString const& text, bool terminator)
{
    int length = text.IsNull() ? 0 : text.GetLength();
    // The copy below fills only the text's bytes, so the terminating zero has to come from the
    // Buffer's constructor.
    Buffer* buffer = new Buffer(length + (terminator ? 1 : 0));
    if (length > 0)
        std::memcpy(buffer->_data, text.GetPtr(), static_cast<size_t>(length));
    return NeverNullTransfer<Buffer>(buffer);
}

NeverNullTransfer<FixedString> Utf8::ToString(char const* bytes, int count, int& consumed)
{
    int length = TextLength(bytes, count);
    // For the five bytes "ab", zero, "cd" the length is 2 and consumed is 3, the start of the next
    // piece. With no zero among five bytes consumed is 6, so a value above count tells the caller
    // that no terminator was found.
    consumed = length < count ? length + 1 : count + 1;
    FixedString* text = new FixedString();
    Assign(*text, bytes, length);
    return NeverNullTransfer<FixedString>(text);
}

NeverNullTransfer<FixedString> Utf8::ToString(char const* bytes, int count)
{
    int consumed = 0;
    return ToString(bytes, count, consumed);
}

NeverNullTransfer<FixedString> Utf8::ToString(NeverNull<Buffer> const& data)
{
    FixedString* text = new FixedString();
    char const* bytes = reinterpret_cast<char const*>(data->_data);
    Assign(*text, bytes, TextLength(bytes, data->_size));
    return NeverNullTransfer<FixedString>(text);
}

void Utf8::ToString(NeverNull<Buffer> const& data, NeverNull<FixedString> const& target)
{
    char const* bytes = reinterpret_cast<char const*>(data->_data);
    Assign(*target, bytes, TextLength(bytes, data->_size));
}

void Utf8::ToString(char const* text, NeverNull<FixedString> const& target)
{
    if (!text) {
        target->Zero();
        return;
    }
    Assign(*target, text, static_cast<int>(std::strlen(text)));
}

NeverNullTransfer<FixedString> Utf8::ToString(SocketBufferChain& chain)
{
    // Taken once before the loop, because GetByte uses up the bytes being counted.
    int total = chain.GetTotalDataUnconsumed();
    std::string bytes;
    bytes.reserve(total > 0 ? static_cast<size_t>(total) : 0);
    for (int i = 0; i < total; ++i) {
        // A negative value stands for no byte, so it is tested before the cast to char, after
        // which 0xFF could look the same.
        int value = chain.GetByte();
        if (value < 0)
            break;
        bytes.push_back(static_cast<char>(value));
    }
    FixedString* text = new FixedString();
    // The text ends at the first zero byte, but the bytes after it have been taken from the chain
    // too.
    Assign(*text, bytes.data(), TextLength(bytes.data(), static_cast<int>(bytes.size())));
    return NeverNullTransfer<FixedString>(text);
}

} // namespace Qorva
