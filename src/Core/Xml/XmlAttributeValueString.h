// XmlAttributeValueString: text filtered down to a whitelist that is safe in an XML attribute,
// with the bytes a host may put in a name that is not text kept visible as \xNN.
#pragma once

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

    // Keeps only the bytes of `_validChars`, with each byte that is not UTF-8 and each control
    // byte written as \xNN (HostNameEscapes) first; a null source gives a null text.
    void Copy(IString const& source);
    // Capacity becomes max(n, twice the capacity), the text kept.
    void Expand(int n);
    void SecureDeleteBuffer();

    // The unfiltered source text.
    String const& GetUnfiltered() const { return _unfiltered; }

    static StaticString _validChars;

private:
    char* _buffer;
    int _length;
    int _capacity;
    String _unfiltered;
};

} // namespace Qorva
