/*
 * Manages one heap block and its byte count, with null data for size zero. Resize and Reallocate
 * allocate a new block, keep what is wanted and free the old one, so a pointer taken from `_data`
 * earlier does not survive them. The Copy overloads use these two to make room before they write.
 */
#include "Core/Buffers/Buffer.h"

#include <algorithm>
#include <cstring>

#include "Core/Framework/Checks.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

namespace {

// Every block comes zero-filled, so grown or new Buffers read as zeros past what was copied.
unsigned char* AllocateZeroed(int size)
{
    if (size <= 0)
        return nullptr;
    return new unsigned char[static_cast<size_t>(size)]();
}

} // namespace

Buffer::Buffer() : _size(0), _data(nullptr) {}

Buffer::Buffer(int size) : _size(size > 0 ? size : 0), _data(AllocateZeroed(size)) {}

Buffer::Buffer(int size, bool) : Buffer(size) {}

Buffer::Buffer(Buffer const& other) : _size(other._size), _data(AllocateZeroed(other._size))
{
    if (_data)
        std::memcpy(_data, other._data, static_cast<size_t>(_size));
}

Buffer& Buffer::operator=(Buffer const& other)
{
    // Assigning a Buffer to itself would hand memcpy two identical ranges, which it does not
    // allow.
    if (this != &other)
        Copy(other._data, other._size);
    return *this;
}

Buffer::~Buffer()
{
    delete[] _data;
}

void Buffer::Reallocate(int size)
{
    // The new block is obtained before the old one is freed, so a throwing allocation leaves the
    // Buffer as it was.
    unsigned char* fresh = AllocateZeroed(size);
    delete[] _data;
    _data = fresh;
    _size = size > 0 ? size : 0;
}

void Buffer::Resize(int size)
{
    unsigned char* fresh = AllocateZeroed(size);
    // Growing 4 to 10 keeps 4 bytes, shrinking 10 to 4 also keeps 4, and a negative size keeps
    // none.
    int keep = std::min(_size, size > 0 ? size : 0);
    if (keep > 0)
        std::memcpy(fresh, _data, static_cast<size_t>(keep));
    delete[] _data;
    _data = fresh;
    _size = size > 0 ? size : 0;
}

void Buffer::Expand(int extra)
{
    Resize(_size + extra);
}

void Buffer::Copy(void const* source, int count)
{
    // An equal size reuses the block, so pointers into it stay valid.
    if (count != _size)
        Reallocate(count);
    if (count > 0)
        std::memcpy(_data, source, static_cast<size_t>(count));
}

void Buffer::Copy(void const* source, int offset, int count)
{
    if (offset < 0 || count < 0)
        ThrowIndexOutOfRange("Out Of Range");
    if (offset + count > _size)
        Resize(offset + count);
    if (count > 0)
        std::memcpy(_data + offset, source, static_cast<size_t>(count));
}

void Buffer::Copy(Buffer const& source, int sourceOffset, int targetOffset, int count)
{
    if (sourceOffset < 0 || targetOffset < 0 || count < 0)
        ThrowIndexOutOfRange("Out Of Range");
    if (targetOffset + count > _size)
        Resize(targetOffset + count);
    // Tested after the growth, so when the source is this same Buffer its new size counts. The
    // memmove below allows for the overlap this can bring.
    if (sourceOffset + count > source._size)
        ThrowIndexOutOfRange("Out Of Range");
    if (count > 0)
        std::memmove(_data + targetOffset, source._data + sourceOffset, static_cast<size_t>(count));
}

FixedString Buffer::Utf8Decode() const
{
    int length = 0;
    if (_data) {
        // The bytes 41 42 00 43 give length 2; without a zero byte the whole block is text.
        void const* zero = std::memchr(_data, 0, static_cast<size_t>(_size));
        length = zero ? static_cast<int>(static_cast<unsigned char const*>(zero) - _data) : _size;
    }
    if (length == 0)
        return FixedString(StaticString::EmptyString);
    return FixedString(std::string(reinterpret_cast<char const*>(_data), static_cast<size_t>(length)));
}

} // namespace Qorva
