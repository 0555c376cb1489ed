// CompactString: an owned text that keeps up to 14 bytes inside itself and a longer one in a
// heap copy; null and empty stay apart, as with String.
#pragma once

#include <cstdint>
#include <string>

#include "Core/Strings/IString.h"

namespace Qorva {

// For the many small texts of a large parsed document (member names, short values): a String
// costs its object and a heap block for each, this costs 24 bytes for a short one. Every heap
// copy and the inside bytes are wiped before release. Not copyable: its owner is.
class CompactString : public IString
{
public:
    static constexpr int InlineCapacity = 14;

    CompactString() { SetNull(); }
    CompactString(CompactString const&) = delete;
    CompactString& operator=(CompactString const&) = delete;
    ~CompactString() override { Release(); }

    CompactString& operator=(IString const& text)
    {
        Copy(text);
        return *this;
    }
    CompactString& operator=(char const* text)
    {
        Copy(text);
        return *this;
    }

    int GetLength() const override;
    char const* GetPtr() const override;

    // A null source makes this null.
    void Copy(IString const& source);
    void Copy(char const* source);
    void Copy(char const* bytes, size_t length);

    // Wipes the text and leaves the string null.
    void clear() { Release(); }

private:
    static constexpr uint8_t HeapTag = 0x80;
    static constexpr uint8_t NullTag = 0xFF;

    void SetNull();
    void Release();
    uint8_t Tag() const { return _bytes[15]; }
    char* HeapPointer() const;

    // Inside: the bytes, a zero after them, the length in the last byte. On the heap: the
    // pointer, then the 32-bit length, HeapTag in the last byte.
    alignas(8) unsigned char _bytes[16];
};

} // namespace Qorva
