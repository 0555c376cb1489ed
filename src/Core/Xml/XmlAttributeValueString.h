// XmlAttributeValueString: the stored form of a name a host prints - the bytes of a whitelist
// that is safe in an XML attribute, every other byte written as \xNN - so that two different
// names never become one text.
#pragma once

#include <functional>

#include "Core/Strings/IString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"

namespace Qorva {

class XmlAttributeValueString : public IString
{
public:
    XmlAttributeValueString();
    explicit XmlAttributeValueString(IString const& source);
    XmlAttributeValueString(XmlAttributeValueString const& other);
    XmlAttributeValueString& operator=(XmlAttributeValueString const& other);
    ~XmlAttributeValueString() override;

    int GetLength() const override;
    char const* GetPtr() const override;

    // Keeps the bytes of `_validChars` and writes every other byte as \xNN (the backslash too);
    // a null source gives a null text. Another XmlAttributeValueString is taken as it is: its
    // text is stored already, and escaping it again would change it.
    void Copy(IString const& source);
    // Takes text that is in the stored form already - stored names joined or suffixed with list
    // bytes - as it is.
    void CopyStored(IString const& stored);
    // Capacity becomes max(n, twice the capacity), the text kept.
    void Expand(int n);
    void SecureDeleteBuffer();

    // The unfiltered source text.
    String const& GetUnfiltered() const { return _unfiltered; }

    static StaticString _validChars;

private:
    // Replaces the text with `length` bytes that `fill` writes (a null text for a null source).
    void Store(char const* source, int length, std::function<void(char*)> const& fill);

    char* _buffer;
    int _length;
    int _capacity;
    String _unfiltered;
};

} // namespace Qorva
