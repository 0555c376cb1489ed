// String: an owned heap copy of a text, exactly sized, wiped before release.
#pragma once

#include <string>

#include "Core/Strings/IString.h"

namespace Qorva {

class String : public IString
{
public:
    String();
    String(const char* text);
    String(const std::string& text);
    // Throws std::out_of_range when start is beyond the end (as std::string::substr).
    String(const std::string& text, size_t start, size_t count);
    String(const IString& other);
    String(const String& other);
    String(String&& other) noexcept;
    ~String() override;

    String& operator=(const String& other);
    String& operator=(const IString& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text);

    int GetLength() const override { return _length; }
    const char* GetPtr() const override { return _buffer; }

    // Zeroes the text, frees the buffer, leaves the string null.
    virtual void clear();

    void Copy(const IString& source);
    void Copy(const char* source);
    void Copy(const std::string& source);
    // The range must lie inside the text, else IndexOutOfRangeException.
    void Copy(const char* text, int start, int count);

    void Append(const char* text);

    // Out-of-range start/count throw IndexOutOfRangeException.
    String& Substring(const IString& source, int start, int count);
    // As Substring, without leading and trailing CR/LF, ending early at a zero byte.
    String& SubstringTrim(const IString& source, int start, int count);

    // Whitespace: blank and bytes 9 to 13.
    String& Trim(const IString& source);
    String& TrimAndTrunc(const IString& source, int max);
    String& TrimLeft();
    String& TrimRight();
    String& Trim();

    void CopyToUpper(const IString& source);
    void Adopt(String& other);
    void SecureDeleteBuffer();

private:
    void Take(char* buffer, int length);
    void Release();

    char* _buffer;
    int _length;
    // Bytes allocated; above _length + 1 only after TrimRight.
    int _capacity;
};

} // namespace Qorva
