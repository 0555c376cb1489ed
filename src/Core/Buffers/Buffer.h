// Buffer: an owned, zero-initialised block of bytes with an explicit size.
#pragma once

namespace Qorva {

class FixedString;

class Buffer
{
public:
    Buffer();
    explicit Buffer(int size);
    // The flag is accepted for callers that pass it and has no effect.
    Buffer(int size, bool);
    Buffer(Buffer const& other);
    Buffer& operator=(Buffer const& other);
    virtual ~Buffer();

    // Discards the contents; afterwards the block holds `size` zero bytes (none for size <= 0).
    void Reallocate(int size);
    // Keeps the leading min(old, new) bytes; the rest reads as zeros.
    void Resize(int size);
    void Expand(int extra);

    // The Buffer becomes exactly these bytes.
    void Copy(void const* source, int count);
    // Writes at `offset`, growing the Buffer when the range runs past its end.
    void Copy(void const* source, int offset, int count);
    // Grows this Buffer to targetOffset + count first; then throws IndexOutOfRangeException
    // when the source range runs past the source's end.
    void Copy(Buffer const& source, int sourceOffset, int targetOffset, int count);

    // The bytes up to the first zero byte (at most the whole block), taken as UTF-8 unchecked.
    FixedString Utf8Decode() const;

    int GetSize() const { return _size; }
    unsigned char* GetData() { return _data; }
    unsigned char const* GetData() const { return _data; }

    // Read and written directly by producers (sockets, HTTP reader) as in the rest of the code.
    int _size;
    unsigned char* _data;
};

} // namespace Qorva
