#include "Core/Net/Soap/SoapXmlElement.h"

#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

StaticString soapXmlElement::soapXmlElementTagName("");
StaticString soapXmlElement::_t("true");
StaticString soapXmlElement::_f("false");
StaticString soapXmlElementString::StringType("string");

namespace {

IString const& BoolText(bool value)
{
    return value ? soapXmlElement::_t : soapXmlElement::_f;
}

// A text member is left out when it equals its default, and when both are empty (a null
// text and an empty one count as the same).
bool TextDiffers(IString const& value, IString const& defaultValue)
{
    if (value.empty() && defaultValue.empty())
        return false;
    return value.Compare(defaultValue) != 0;
}

} // namespace

soapXmlElement::soapXmlElement() : _sourceElement(nullptr) {}

soapXmlElement::~soapXmlElement() = default;

IString const& soapXmlElement::GetTagName() const
{
    return soapXmlElementTagName;
}

void soapXmlElement::WriteXmlAttributes(NeverNull<soapXmlOutDocument> const&) {}

void soapXmlElement::WriteXmlChildren(NeverNull<soapXmlOutDocument> const&) {}

void soapXmlElement::ToXml(NeverNull<soapXmlOutDocument> const& doc, CanBeNull<IString> const& tagName,
                           IString const& declaredTypeName, bool ownNamespace)
{
    if (!_preRenderedXml.empty()) {
        doc->Append(_preRenderedXml);
        return;
    }
    WriteOpenTag(doc, tagName, declaredTypeName, ownNamespace);
    WriteXmlChildren(doc);
    WriteCloseTag(doc, tagName);
}

void soapXmlElement::WriteOpenTag(NeverNull<soapXmlOutDocument> const& doc, CanBeNull<IString> const& tagName,
                                  IString const& declaredTypeName, bool ownNamespace)
{
    // Looked up first: an element without a namespace throws before the document's scope
    // stack is touched.
    xmlNamespace* ns = GetOwnNamespace();
    doc->PushScope(NeverNull<xmlNamespaceStackScopeWeak>(&_scope, __LINE__));
    xmlNamespace* defaultNs = doc->GetDefaultNamespace().ptr();
    xmlNamespace* parentNs = doc->GetParentNamespace().ptr();

    IString const* name = tagName.ptr();
    if (name == nullptr) {
        name = &GetTagName();
        if (defaultNs != ns) {
            doc->SetDefaultNamespace(NeverNull<xmlNamespace>(ns, __LINE__));
            defaultNs = ns;
        }
    } else if (!ownNamespace && parentNs != nullptr) {
        ns = parentNs;
    }

    if (ns == defaultNs) {
        doc->Append("<{0,s}", FormatArgs(*name));
    } else {
        doc->Append("<{0,s}:{1,s}", FormatArgs(ns->prefix, *name));
        doc->SetUsedPrefix(CanBeNull<xmlNamespace>(ns));
    }
    doc->WriteNamespaceDeclarations();

    if (tagName.ptr() != nullptr && declaredTypeName.Compare(GetTagName()) != 0) {
        if (ns == defaultNs)
            doc->Append(" xsi:type=\"{0,s}\"", FormatArgs(GetTagName()));
        else
            doc->Append(" xsi:type=\"{0,s}:{1,s}\"", FormatArgs(ns->prefix, GetTagName()));
    }
    WriteXmlAttributes(doc);
    doc->Append(">");
}

void soapXmlElement::WriteCloseTag(NeverNull<soapXmlOutDocument> const& doc, CanBeNull<IString> const& tagName)
{
    IString const& name = tagName.ptr() != nullptr ? *tagName.ptr() : GetTagName();
    xmlNamespace* used = doc->GetUsedPrefix().ptr();
    if (used != nullptr)
        doc->Append("</{0,s}:{1,s}>\n", FormatArgs(used->prefix, name));
    else
        doc->Append("</{0,s}>\n", FormatArgs(name));
    doc->PopScope();
}

void soapXmlElement::FromXml(NeverNull<soapXmlInDocument::xmlElement> const& element)
{
    _sourceElement = element.ptr();
    ReadAttributes(element);
    if (element->_children.Count() > 0) {
        int index = 0;
        ReadChildren(element->_children, index);
    }
    ReadBase(element);
}

void soapXmlElement::ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element)
{
    ReadBaseValue(element->_value);
}

void soapXmlElement::ReadAttributes(NeverNull<soapXmlInDocument::xmlElement> const&) {}

bool soapXmlElement::ReadChildren(SimpleList<soapXmlInDocument::xmlElement*>&, int&)
{
    return true;
}

void soapXmlElement::ReadBaseValue(IString const&) {}

void soapXmlElement::GetRawSourceXml(String& out)
{
    if (_sourceElement != nullptr)
        _sourceElement->GetRawXml(out);
}

void soapXmlElement::RegisterNamespace(xmlNamespace& ns)
{
    _scope.RegisterNamespace(NeverNull<xmlNamespace>(&ns, __LINE__));
}

// ---------------------------------------------------------------------------- attributes

void soapXmlElement::WriteAttributeInt(NeverNull<soapXmlOutDocument> const& doc, IString const& name, int value,
                                       int defaultValue, bool forced)
{
    if (forced || value != defaultValue)
        doc->Append(" {0,s}=\"{1,n}\"", FormatArgs(name, value));
}

void soapXmlElement::WriteAttributeUInt(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                        unsigned int value, unsigned int defaultValue, bool forced)
{
    if (forced || value != defaultValue)
        doc->Append(" {0,s}=\"{1,u}\"", FormatArgs(name, value));
}

void soapXmlElement::WriteAttributeLong(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                        long long value, long long defaultValue, bool forced)
{
    if (forced || value != defaultValue)
        doc->Append(" {0,s}=\"{1,n64}\"", FormatArgs(name, value));
}

void soapXmlElement::WriteAttributeULong(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                         unsigned long long value, unsigned long long defaultValue, bool forced)
{
    if (forced || value != defaultValue)
        doc->Append(" {0,s}=\"{1,u64}\"", FormatArgs(name, value));
}

void soapXmlElement::WriteAttributeBool(NeverNull<soapXmlOutDocument> const& doc, IString const& name, bool value,
                                        bool defaultValue, bool forced)
{
    if (forced || value != defaultValue)
        doc->Append(" {0,s}=\"{1,s}\"", FormatArgs(name, BoolText(value)));
}

void soapXmlElement::WriteAttributeDouble(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                          double value, double defaultValue, bool forced)
{
    // A NaN differs from every default, so it is always written.
    if (forced || value != defaultValue)
        doc->Append(" {0,s}=\"{1,finv,0,1}\"", FormatArgs(name, value));
}

void soapXmlElement::WriteAttributeFloat(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                         float value, float defaultValue, bool forced)
{
    WriteAttributeDouble(doc, name, value, defaultValue, forced);
}

void soapXmlElement::WriteAttributeString(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                          IString const& value, IString const& defaultValue, bool forced)
{
    if (!forced && !TextDiffers(value, defaultValue))
        return;
    FixedString encoded;
    doc->EncodeValue(value, encoded);
    doc->Append(" {0,s}=\"{1,s}\"", FormatArgs(name, encoded));
}

void soapXmlElement::WriteAttributeDateTime(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                            DateTime const& value, bool forced)
{
    if (!forced && value.GetTicks() == 0)
        return;
    FixedString text;
    value.FormatXsdDataTime(text);
    doc->Append(" {0,s}=\"{1,s}\"", FormatArgs(name, text));
}

// ---------------------------------------------------------------------------- elements

bool soapXmlElement::OwnNamespaceIsDefault(NeverNull<soapXmlOutDocument> const& doc) const
{
    return doc->GetDefaultNamespace().ptr() == GetOwnNamespace();
}

// The text is ready to be placed between the tags (escaped, or a number).
void soapXmlElement::WriteElementText(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                      IString const& text)
{
    if (OwnNamespaceIsDefault(doc)) {
        doc->Append("<{0,s}>{1,s}</{2,s}>\n", FormatArgs(name, text, name));
    } else {
        IString const& prefix = GetOwnNamespace()->prefix;
        doc->Append("<{0,s}:{1,s}>{2,s}</{3,s}:{4,s}>\n", FormatArgs(prefix, name, text, prefix, name));
    }
}

void soapXmlElement::WriteElementInt(NeverNull<soapXmlOutDocument> const& doc, IString const& name, int value,
                                     int defaultValue, bool forced)
{
    if (forced || value != defaultValue)
        WriteElementText(doc, name, FixedString("{0,n}", FormatArgs(value)));
}

void soapXmlElement::WriteElementUInt(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                      unsigned int value, unsigned int defaultValue, bool forced)
{
    if (forced || value != defaultValue)
        WriteElementText(doc, name, FixedString("{0,u}", FormatArgs(value)));
}

void soapXmlElement::WriteElementLong(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                      long long value, long long defaultValue, bool forced)
{
    if (forced || value != defaultValue)
        WriteElementText(doc, name, FixedString("{0,n64}", FormatArgs(value)));
}

void soapXmlElement::WriteElementULong(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                       unsigned long long value, unsigned long long defaultValue, bool forced)
{
    if (forced || value != defaultValue)
        WriteElementText(doc, name, FixedString("{0,u64}", FormatArgs(value)));
}

void soapXmlElement::WriteElementBool(NeverNull<soapXmlOutDocument> const& doc, IString const& name, bool value,
                                      bool defaultValue, bool forced)
{
    if (forced || value != defaultValue)
        WriteElementText(doc, name, BoolText(value));
}

void soapXmlElement::WriteElementDouble(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                        double value, double defaultValue, bool forced)
{
    if (forced || value != defaultValue)
        WriteElementText(doc, name, FixedString("{0,finv,0,1}", FormatArgs(value)));
}

void soapXmlElement::WriteElementFloat(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                       float value, float defaultValue, bool forced)
{
    WriteElementDouble(doc, name, value, defaultValue, forced);
}

void soapXmlElement::WriteElementString(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                        IString const& value, IString const& defaultValue, bool forced)
{
    if (!forced && !TextDiffers(value, defaultValue))
        return;
    FixedString encoded;
    doc->EncodeValue(value, encoded);
    WriteElementText(doc, name, encoded);
}

void soapXmlElement::WriteElementDateTime(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                          DateTime const& value, bool forced)
{
    if (!forced && value.GetTicks() == 0)
        return;
    FixedString text;
    value.FormatXsdDataTime(text);
    WriteElementText(doc, name, text);
}

void soapXmlElement::WriteElementSecret(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                        Secret& value, IString const& defaultValue, bool forced)
{
    value.Decrypt();
    try {
        WriteElementString(doc, name, value, defaultValue, forced);
    } catch (...) {
        value.EncryptAndClearPlainText();
        throw;
    }
    value.EncryptAndClearPlainText();
}

void soapXmlElement::WriteElementTexts(NeverNull<soapXmlOutDocument> const& doc, IString const& name,
                                       List<String>& items)
{
    for (String* item : items)
        WriteElementString(doc, name, *item, soapXmlElementTagName, true);
}

void soapXmlElement::WriteChild(NeverNull<soapXmlOutDocument> const& doc, IString& name,
                                IString const& declaredTypeName, soapXmlElement* child, bool required)
{
    if (child != nullptr)
        child->ToXml(doc, CanBeNull<IString>(&name), declaredTypeName, false);
    else if (required) {
        // The placeholder keeps the containing type's prefix, which was never declared when
        // that namespace is only the default: declare it on the element itself then, so the
        // document stays namespace-well-formed for strict readers.
        xmlNamespace const* ns = GetOwnNamespace();
        if (doc->IsPrefixDeclared(ns->prefix))
            doc->Append("<{0,s}:{1,s}/>\n", FormatArgs(ns->prefix, name));
        else
            doc->Append("<{0,s}:{1,s} xmlns:{2,s}=\"{3,s}\"/>\n", FormatArgs(ns->prefix, name, ns->prefix, ns->uri));
    }
}

void soapXmlElement::WriteOpenContent(NeverNull<soapXmlOutDocument> const& doc,
                                      List<CanBeNullLease<soapXmlElement>>& content)
{
    for (CanBeNullLease<soapXmlElement>* holder : content) {
        if (holder->ptr() != nullptr)
            holder->ptr()->ToXml(doc, CanBeNull<IString>(), soapXmlElementTagName, false);
    }
}

// ---------------------------------------------------------------------------- readers

namespace {

soapXmlInDocument::xmlAttribute* FindAttribute(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name)
{
    soapXmlInDocument::xmlAttribute* attribute = nullptr;
    if (!e->_attributes.TryGetItem(name, attribute))
        return nullptr;
    return attribute;
}

} // namespace

void soapXmlElement::ReadAttributeInt(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name, int& m)
{
    if (auto* a = FindAttribute(e, name))
        m = soapXmlInDocument::GetInt32(a->_value);
}

void soapXmlElement::ReadAttributeUInt(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name,
                                       unsigned int& m)
{
    if (auto* a = FindAttribute(e, name))
        m = soapXmlInDocument::GetUInt32(a->_value);
}

void soapXmlElement::ReadAttributeLong(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name,
                                       long long& m)
{
    if (auto* a = FindAttribute(e, name))
        m = soapXmlInDocument::GetInt64(a->_value);
}

void soapXmlElement::ReadAttributeULong(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name,
                                        unsigned long long& m)
{
    if (auto* a = FindAttribute(e, name))
        m = soapXmlInDocument::GetUInt64(a->_value);
}

void soapXmlElement::ReadAttributeDouble(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name,
                                         double& m)
{
    if (auto* a = FindAttribute(e, name))
        m = soapXmlInDocument::GetDouble(a->_value);
}

void soapXmlElement::ReadAttributeBool(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name,
                                       bool& m)
{
    if (auto* a = FindAttribute(e, name))
        m = soapXmlInDocument::GetBool(a->_value);
}

void soapXmlElement::ReadAttributeString(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name,
                                         String& m)
{
    if (auto* a = FindAttribute(e, name))
        m.Adopt(a->_value);
}

void soapXmlElement::ReadAttributeDateTime(NeverNull<soapXmlInDocument::xmlElement> const& e, IString const& name,
                                           DateTime& m)
{
    if (auto* a = FindAttribute(e, name))
        m.SetFromXsdDateTime(a->_value);
}

void soapXmlElement::ReadElementInt(soapXmlInDocument::xmlElement* child, int& m)
{
    m = soapXmlInDocument::GetInt32(child->_value);
}

void soapXmlElement::ReadElementUInt(soapXmlInDocument::xmlElement* child, unsigned int& m)
{
    m = soapXmlInDocument::GetUInt32(child->_value);
}

void soapXmlElement::ReadElementLong(soapXmlInDocument::xmlElement* child, long long& m)
{
    m = soapXmlInDocument::GetInt64(child->_value);
}

void soapXmlElement::ReadElementULong(soapXmlInDocument::xmlElement* child, unsigned long long& m)
{
    m = soapXmlInDocument::GetUInt64(child->_value);
}

void soapXmlElement::ReadElementDouble(soapXmlInDocument::xmlElement* child, double& m)
{
    m = soapXmlInDocument::GetDouble(child->_value);
}

void soapXmlElement::ReadElementBool(soapXmlInDocument::xmlElement* child, bool& m)
{
    m = soapXmlInDocument::GetBool(child->_value);
}

void soapXmlElement::ReadElementString(soapXmlInDocument::xmlElement* child, String& m)
{
    m.Adopt(child->_value);
}

void soapXmlElement::ReadElementDateTime(soapXmlInDocument::xmlElement* child, DateTime& m)
{
    m.SetFromXsdDateTime(child->_value);
}

void soapXmlElement::ReadElementSecret(soapXmlInDocument::xmlElement* child, Secret& m)
{
    m.SetFromPlainText(child->_value);
    child->_value.clear();
    m.EncryptAndClearPlainText();
}

void soapXmlElement::ReadElementText(soapXmlInDocument::xmlElement* child, List<String>& items)
{
    items.Add(new String(child->_value));
}

bool soapXmlElement::IsMemberChild(soapXmlInDocument::xmlElement* child, IString const& name) const
{
    if (child->_name.Compare(name) != 0)
        return false;
    xmlNamespace const* ns = child->_namespace;
    return ns == nullptr || ns->uri.empty() || ns->uri.Compare(GetOwnNamespace()->uri) == 0;
}

// ---------------------------------------------------------------------------- leaves

void soapXmlElementBase::ToXml(NeverNull<soapXmlOutDocument> const& doc, CanBeNull<IString> const& tagName,
                               IString const& declaredTypeName, bool ownNamespace)
{
    if (!_preRenderedXml.empty()) {
        doc->Append(_preRenderedXml);
        return;
    }
    WriteOpenTag(doc, tagName, declaredTypeName, ownNamespace);
    WriteBase(doc);
    WriteCloseTag(doc, tagName);
}

void soapXmlElementInt::ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element)
{
    value = soapXmlInDocument::GetInt32(element->_value);
}

void soapXmlElementInt::WriteBase(NeverNull<soapXmlOutDocument> const& doc)
{
    doc->Append("{0,n}", FormatArgs(value));
}

void soapXmlElementUInt::ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element)
{
    value = soapXmlInDocument::GetUInt32(element->_value);
}

void soapXmlElementUInt::WriteBase(NeverNull<soapXmlOutDocument> const& doc)
{
    doc->Append("{0,u}", FormatArgs(value));
}

void soapXmlElementLong::ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element)
{
    value = soapXmlInDocument::GetInt64(element->_value);
}

void soapXmlElementLong::WriteBase(NeverNull<soapXmlOutDocument> const& doc)
{
    doc->Append("{0,n64}", FormatArgs(value));
}

void soapXmlElementULong::ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element)
{
    value = soapXmlInDocument::GetUInt64(element->_value);
}

void soapXmlElementULong::WriteBase(NeverNull<soapXmlOutDocument> const& doc)
{
    doc->Append("{0,u64}", FormatArgs(value));
}

void soapXmlElementDouble::ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element)
{
    value = soapXmlInDocument::GetDouble(element->_value);
}

void soapXmlElementDouble::WriteBase(NeverNull<soapXmlOutDocument> const& doc)
{
    doc->Append("{0,finv,0,1}", FormatArgs(value));
}

void soapXmlElementBool::ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element)
{
    value = soapXmlInDocument::GetBool(element->_value);
}

void soapXmlElementBool::WriteBase(NeverNull<soapXmlOutDocument> const& doc)
{
    doc->Append(BoolText(value));
}

IString const& soapXmlElementString::GetTagName() const
{
    return StringType;
}

void soapXmlElementString::ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element)
{
    value.Adopt(element->_value);
}

void soapXmlElementString::WriteBase(NeverNull<soapXmlOutDocument> const& doc)
{
    FixedString encoded;
    doc->EncodeValue(value, encoded);
    doc->Append(encoded);
}

void soapXmlElementDateTime::ReadBase(NeverNull<soapXmlInDocument::xmlElement> const& element)
{
    value.SetFromXsdDateTime(element->_value);
}

void soapXmlElementDateTime::WriteBase(NeverNull<soapXmlOutDocument> const& doc)
{
    FixedString text;
    value.FormatXsdDataTime(text);
    doc->Append(text);
}

} // namespace Qorva
