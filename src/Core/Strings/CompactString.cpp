/*
 * Keeps a text in a 16-byte block whose last byte tells how to read it: 0 to 14 is the length of
 * an inline text, 0x80 marks a heap copy and 0xFF null. Reading and releasing branch on that tag.
 * The Copy overloads send null to Release and everything else to the overload taking bytes and a
 * length.
 */
#include "Core/Strings/CompactString.h"

#include <cstring>
#include <new>

#include "Core/Strings/SecureWipe.h"

namespace Qorva {

void CompactString::SetNull()
{
    std::memset(_bytes, 0, sizeof _bytes);
    // A tag left at 0 would mean an empty text, not null.
    _bytes[15] = NullTag;
}

// Meaningful only under HeapTag; otherwise these bytes are text or zeros.
char* CompactString::HeapPointer() const
{
    char* pointer;
    std::memcpy(&pointer, _bytes, sizeof pointer);
    return pointer;
}

int CompactString::GetLength() const
{
    uint8_t const tag = Tag();
    if (tag == NullTag)
        return 0;
    if (tag == HeapTag) {
        int32_t length;
        std::memcpy(&length, _bytes + 8, sizeof length);
        return length;
    }
    return tag;
}

char const* CompactString::GetPtr() const
{
    uint8_t const tag = Tag();
    if (tag == NullTag)
        return nullptr;
    if (tag == HeapTag)
        return HeapPointer();
    return reinterpret_cast<char const*>(_bytes);
}

void CompactString::Release()
{
    if (Tag() == HeapTag) {
        char* pointer = HeapPointer();
        SecureWipe(pointer, static_cast<size_t>(GetLength()));
        delete[] pointer;
    } else if (Tag() != NullTag) {
        SecureWipe(_bytes, Tag());
    }
    // The null tag makes a second Release free nothing.
    SetNull();
}

void CompactString::Copy(IString const& source)
{
    if (&source == this)
        return;
    if (source.GetPtr() == nullptr) {
        Release();
        return;
    }
    Copy(source.GetPtr(), static_cast<size_t>(source.GetLength()));
}

void CompactString::Copy(char const* source)
{
    if (source == nullptr) {
        Release();
        return;
    }
    Copy(source, std::strlen(source));
}

void CompactString::Copy(char const* bytes, size_t length)
{
    if (length > static_cast<size_t>(INT32_MAX - 1))
        throw std::bad_alloc();
    if (length <= static_cast<size_t>(InlineCapacity)) {
        // The source may lie inside this string's own heap copy: copy before releasing.
        unsigned char inside[InlineCapacity];
        if (length > 0)
            std::memcpy(inside, bytes, length);
        Release();
        if (length > 0)
            std::memcpy(_bytes, inside, length);
        // A 14-byte text fills bytes 0 to 13, its zero goes to 14 and the tag to 15.
        _bytes[length] = 0;
        _bytes[15] = static_cast<unsigned char>(length);
        SecureWipe(inside, length);
        return;
    }
    // Allocated and filled before Release, so a failed allocation keeps the old text and a source
    // inside the old copy is still readable.
    char* copy = new char[length + 1];
    std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    Release();
    int32_t const stored = static_cast<int32_t>(length);
    std::memcpy(_bytes, &copy, sizeof copy);
    std::memcpy(_bytes + 8, &stored, sizeof stored);
    _bytes[15] = HeapTag;
}

} // namespace Qorva
