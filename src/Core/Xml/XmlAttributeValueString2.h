// XmlAttributeValueString2: text with the XML special characters escaped for an attribute.
#pragma once

#include "Core/Strings/IString.h"

namespace Qorva {

class XmlAttributeValueString2 : public IString
{
public:
    XmlAttributeValueString2();
    explicit XmlAttributeValueString2(char const* source);
    explicit XmlAttributeValueString2(IString const& source);
    XmlAttributeValueString2(XmlAttributeValueString2 const& other);
    XmlAttributeValueString2& operator=(XmlAttributeValueString2 const& other);
    ~XmlAttributeValueString2() override;

    // The escaped text; never null (a constant empty text before anything was encoded).
    int GetLength() const override;
    char const* GetPtr() const override;

    void Copy(char const* source);
    void Copy(IString const& source);
    void Copy(XmlAttributeValueString2 const& other);
    char const* GetXmlString() const;
    // The text as it was given, unescaped; never null (empty when nothing was given).
    char const* GetRawString() const;
    void Cleanup();

private:
    void EncodeXml();
    void AppendXmlChar(unsigned char c);
    void AppendText(char const* text, int length);
    void ExpandBuffer();

    char* _escaped;
    int _escapedLength;
    int _escapedCapacity;
    char* _raw;
    int _rawLength;
    int _rawCapacity;
};

} // namespace Qorva
