// StaticString: a non-owning view of a constant C string (message tables, literals).
#pragma once

#include <string>

#include "Core/Strings/IString.h"

namespace Qorva {

class StaticString : public IString
{
public:
    // constexpr so that tables of StaticStrings are built before any static constructor runs.
    constexpr StaticString(const char* text = nullptr)
        : _text(text), _length(text ? static_cast<int>(std::char_traits<char>::length(text)) : 0)
    {
    }
    constexpr StaticString(const StaticString& other) = default;

    int GetLength() const override { return _length; }
    const char* GetPtr() const override { return _text; }
    operator const char*() const { return _text; }

    static const StaticString EmptyString;

private:
    const char* _text;
    int _length;
};

} // namespace Qorva
