// soapXmlElement: the base of every XML element object (envelope, service messages, data
// records, meta tag, configuration), and the typed leaves that hold one value as content.
#pragma once

#include "Core/Containers/List.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Net/Soap/SoapXmlInElement.h"
#include "Core/Net/Soap/SoapXmlOutDocument.h"
#include "Core/Net/Soap/XmlNamespace.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/Secret.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Time/DateTime.h"

namespace Qorva {

class soapXmlElement
{
public:
    // The empty text: the base's tag name and the default of every text member.
    static StaticString soapXmlElementTagName;

    soapXmlElement();
    soapXmlElement(soapXmlElement const&) = delete;
    soapXmlElement& operator=(soapXmlElement const&) = delete;

    // The XML type name of the class.
    virtual IString const& GetTagName() const;
    virtual void WriteXmlAttributes(NeverNull<soapXmlOutDocument> const& doc);
    virtual void WriteXmlChildren(NeverNull<soapXmlOutDocument> const& doc);
    // Writes the element under tagName (its own type name when null). declaredTypeName is the
    // type the schema gives the member; when it differs from GetTagName() an xsi:type says
    // which type this is. ownNamespace makes a member tag use the element's own namespace
    // instead of the enclosing element's.
    virtual void ToXml(NeverNull<soapXmlOutDocument> const& doc, CanBeNull<IString> const& tagName,
                       IString const& declaredTypeName, bool ownNamespace);
    // Fills the element from a parsed one; the element must outlive this object's use of
    // GetRawSourceXml.
    virtual void FromXml(NeverNull<soapXmlInDocument::xmlElement> const& element);
    virtual void ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element);
    virtual void ReadAttributes(NeverNull<soapXmlInDocument::xmlElement> const& element);
    // Takes the children from index on, in member order; false once every child is taken.
    virtual bool ReadChildren(SimpleList<soapXmlInDocument::xmlElement*>& children, int& index);
    virtual ~soapXmlElement();
    virtual void ReadBaseValue(IString const& text);

    // The source text of the element this one was read from; out is unchanged when the
    // element was not read.
    void GetRawSourceXml(String& out);

    // Text written in place of the element when not empty.
    void SetPreRenderedXml(IString const& xml) { _preRenderedXml.Copy(xml); }

    // The namespace registered last by the class chain; IndexOutOfRangeException when none.
    xmlNamespace* GetOwnNamespace() const { return _scope.GetOwnNamespace(); }

    // Typed writers: a member is written when forced (required) or when it differs from its
    // default. Strings are escaped; attributes never carry a prefix; an element carries its
    // own namespace's prefix unless that namespace is the default in force.
    void WriteAttributeInt(NeverNull<soapXmlOutDocument> const& doc, IString const& name, int value,
                           int defaultValue, bool forced);
    void WriteAttributeUInt(NeverNull<soapXmlOutDocument> const& doc, IString const& name, unsigned int value,
                            unsigned int defaultValue, bool forced);
    void WriteAttributeLong(NeverNull<soapXmlOutDocument> const& doc, IString const& name, long long value,
                            long long defaultValue, bool forced);
    void WriteAttributeULong(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                             unsigned long long value, unsigned long long defaultValue, bool forced);
    void WriteAttributeBool(NeverNull<soapXmlOutDocument> const& doc, IString const& name, bool value,
                            bool defaultValue, bool forced);
    void WriteAttributeDouble(NeverNull<soapXmlOutDocument> const& doc, IString const& name, double value,
                              double defaultValue, bool forced);
    void WriteAttributeFloat(NeverNull<soapXmlOutDocument> const& doc, IString const& name, float value,
                             float defaultValue, bool forced);
    void WriteAttributeString(NeverNull<soapXmlOutDocument> const& doc, IString const& name, IString const& value,
                              IString const& defaultValue, bool forced);
    void WriteAttributeDateTime(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                DateTime const& value, bool forced);
    void WriteElementInt(NeverNull<soapXmlOutDocument> const& doc, IString const& name, int value,
                         int defaultValue, bool forced);
    void WriteElementUInt(NeverNull<soapXmlOutDocument> const& doc, IString const& name, unsigned int value,
                          unsigned int defaultValue, bool forced);
    void WriteElementLong(NeverNull<soapXmlOutDocument> const& doc, IString const& name, long long value,
                          long long defaultValue, bool forced);
    void WriteElementULong(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                           unsigned long long value, unsigned long long defaultValue, bool forced);
    void WriteElementBool(NeverNull<soapXmlOutDocument> const& doc, IString const& name, bool value,
                          bool defaultValue, bool forced);
    void WriteElementDouble(NeverNull<soapXmlOutDocument> const& doc, IString const& name, double value,
                            double defaultValue, bool forced);
    void WriteElementFloat(NeverNull<soapXmlOutDocument> const& doc, IString const& name, float value,
                           float defaultValue, bool forced);
    void WriteElementString(NeverNull<soapXmlOutDocument> const& doc, IString const& name, IString const& value,
                            IString const& defaultValue, bool forced);
    void WriteElementDateTime(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                              DateTime const& value, bool forced);
    // The secret is unmasked only while it is written, and is masked afterwards in any case.
    void WriteElementSecret(NeverNull<soapXmlOutDocument> const& doc, IString const& name, Secret& value,
                            IString const& defaultValue, bool forced);

    static StaticString _t;
    static StaticString _f;

protected:
    void RegisterNamespace(xmlNamespace& ns);
    void SetSourceElement(NeverNull<soapXmlInDocument::xmlElement> const& element) { _sourceElement = element.ptr(); }

    void WriteOpenTag(NeverNull<soapXmlOutDocument> const& doc, CanBeNull<IString> const& tagName,
                      IString const& declaredTypeName, bool ownNamespace);
    void WriteCloseTag(NeverNull<soapXmlOutDocument> const& doc, CanBeNull<IString> const& tagName);

    // Member writers used by the generated classes.
    void WriteElementTexts(NeverNull<soapXmlOutDocument> const& doc, IString const& name, List<String>& items);
    // An absent required child is written as an empty element with this type's prefix, so
    // the written document always has the member.
    void WriteChild(NeverNull<soapXmlOutDocument> const& doc, IString& name, IString const& declaredTypeName,
                    soapXmlElement* child, bool required);
    template <class T>
    void WriteChildren(NeverNull<soapXmlOutDocument> const& doc, IString& name, IString const& declaredTypeName,
                       List<T>& items)
    {
        for (T* item : items)
            item->ToXml(doc, CanBeNull<IString>(&name), declaredTypeName, false);
    }
    void WriteOpenContent(NeverNull<soapXmlOutDocument> const& doc, List<CanBeNullLease<soapXmlElement>>& content);

    // Member readers used by the generated classes; an absent attribute leaves the member alone.
    static void ReadAttributeInt(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name, int& m);
    static void ReadAttributeUInt(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name,
                                  unsigned int& m);
    static void ReadAttributeLong(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name,
                                  long long& m);
    static void ReadAttributeULong(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name,
                                   unsigned long long& m);
    static void ReadAttributeDouble(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name,
                                    double& m);
    static void ReadAttributeBool(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name, bool& m);
    static void ReadAttributeString(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name,
                                    String& m);
    static void ReadAttributeDateTime(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name,
                                      DateTime& m);
    static void ReadElementInt(soapXmlInDocument::xmlElement* child, int& m);
    static void ReadElementUInt(soapXmlInDocument::xmlElement* child, unsigned int& m);
    static void ReadElementLong(soapXmlInDocument::xmlElement* child, long long& m);
    static void ReadElementULong(soapXmlInDocument::xmlElement* child, unsigned long long& m);
    static void ReadElementDouble(soapXmlInDocument::xmlElement* child, double& m);
    static void ReadElementBool(soapXmlInDocument::xmlElement* child, bool& m);
    static void ReadElementString(soapXmlInDocument::xmlElement* child, String& m);
    static void ReadElementDateTime(soapXmlInDocument::xmlElement* child, DateTime& m);
    // Stored masked; the reader's copy of the clear text is wiped.
    static void ReadElementSecret(soapXmlInDocument::xmlElement* child, Secret& m);
    static void ReadElementText(soapXmlInDocument::xmlElement* child, List<String>& items);
    template <class T> static void ReadChild(soapXmlInDocument::xmlElement* child, CanBeNullLease<T>& member)
    {
        member.Set(new T(), true);
        member->FromXml(NeverNull<soapXmlInDocument::xmlElement>(child, __LINE__));
    }
    template <class T> static void ReadChild(soapXmlInDocument::xmlElement* child, List<T>& items)
    {
        T* item = new T();
        items.Add(item);
        item->FromXml(NeverNull<soapXmlInDocument::xmlElement>(child, __LINE__));
    }

    // A child belongs to a member when its local name is the member's and it is in no
    // namespace or in this type's own namespace.
    bool IsMemberChild(soapXmlInDocument::xmlElement* child, IString const& name) const;

    // The registered namespaces, and while the element is written its declarations,
    // default namespace and used prefix.
    xmlNamespaceStackScopeWeak _scope;
    String _preRenderedXml;
    soapXmlInDocument::xmlElement* _sourceElement;

private:
    // Whether an element writer uses the unprefixed form.
    bool OwnNamespaceIsDefault(NeverNull<soapXmlOutDocument> const& doc) const;
    void WriteElementText(NeverNull<soapXmlOutDocument> const& doc, IString const& name, IString const& text);
};

// A leaf holds one value as the element's content.
class soapXmlElementBase : public soapXmlElement
{
public:
    void ToXml(NeverNull<soapXmlOutDocument> const& doc, CanBeNull<IString> const& tagName,
               IString const& declaredTypeName, bool ownNamespace) override;
    virtual void WriteBase(NeverNull<soapXmlOutDocument> const& doc) = 0;
};

class soapXmlElementInt : public soapXmlElementBase
{
public:
    soapXmlElementInt() : value(0) {}
    void ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element) override;
    void WriteBase(NeverNull<soapXmlOutDocument> const& doc) override;
    int value;
};

class soapXmlElementUInt : public soapXmlElementBase
{
public:
    soapXmlElementUInt() : value(0) {}
    void ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element) override;
    void WriteBase(NeverNull<soapXmlOutDocument> const& doc) override;
    unsigned int value;
};

class soapXmlElementLong : public soapXmlElementBase
{
public:
    soapXmlElementLong() : value(0) {}
    void ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element) override;
    void WriteBase(NeverNull<soapXmlOutDocument> const& doc) override;
    long long value;
};

class soapXmlElementULong : public soapXmlElementBase
{
public:
    soapXmlElementULong() : value(0) {}
    void ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element) override;
    void WriteBase(NeverNull<soapXmlOutDocument> const& doc) override;
    unsigned long long value;
};

class soapXmlElementDouble : public soapXmlElementBase
{
public:
    soapXmlElementDouble() : value(0.0) {}
    void ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element) override;
    void WriteBase(NeverNull<soapXmlOutDocument> const& doc) override;
    double value;
};

class soapXmlElementBool : public soapXmlElementBase
{
public:
    soapXmlElementBool() : value(false) {}
    void ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element) override;
    void WriteBase(NeverNull<soapXmlOutDocument> const& doc) override;
    bool value;
};

class soapXmlElementString : public soapXmlElementBase
{
public:
    // "string": the tag name of the leaf the factory makes for the XML Schema namespace.
    static StaticString StringType;

    IString const& GetTagName() const override;
    // Takes the reader's text over; the reader's element is left with a null text.
    void ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element) override;
    // Escaped, so a value with markup characters cannot break the document.
    void WriteBase(NeverNull<soapXmlOutDocument> const& doc) override;
    String value;
};

class soapXmlElementDateTime : public soapXmlElementBase
{
public:
    void ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element) override;
    void WriteBase(NeverNull<soapXmlOutDocument> const& doc) override;
    DateTime value;
};

} // namespace Qorva
