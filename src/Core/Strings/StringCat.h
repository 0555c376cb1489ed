// StringCat: an appender that builds text piece by piece in a doubling FixedString buffer.
#pragma once

#include "Core/Strings/FixedString.h"
#include "Core/Strings/IString.h"

namespace Qorva {

class FormatArgs;

// Never null; the text stays NUL-terminated because the length is kept below the capacity.
class StringCat : public IString
{
public:
    StringCat();
    // 0 means 64.
    explicit StringCat(int capacity);
    StringCat(const StringCat& other);
    ~StringCat() override;

    StringCat& operator=(const StringCat& other);

    int GetLength() const override { return _length; }
    const char* GetPtr() const override { return _text.GetPtr(); }
    int GetCapacity() const { return _text.GetCapacity(); }

    void Append(const char* text);
    void Append(char c);
    void Append(const IString& text);
    // Appends the legacy formatter's result, the error text included when formatting fails.
    void Append(const char* format, const FormatArgs& args);
    void Clear();

private:
    void AppendBytes(const char* bytes, int count);

    int _length;
    FixedString _text;
};

} // namespace Qorva
