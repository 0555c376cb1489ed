// The element tree the XML reader builds: elements with their attributes, text values,
// namespaces and source positions, and the path queries that read them.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Net/Soap/SoapXmlInDocument.h"
#include "Core/Net/Soap/XmlNamespace.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"

namespace Qorva {

class soapXmlInDocument::xmlAttribute
{
public:
    xmlAttribute();
    virtual ~xmlAttribute();

    xmlAttribute(const xmlAttribute&) = delete;
    xmlAttribute& operator=(const xmlAttribute&) = delete;

    // Local name, without prefix.
    String _name;
    // Borrowed; null when the attribute's prefix is declared nowhere.
    xmlNamespace* _namespace;
    String _value;
    // The owning element (borrowed).
    xmlElement* _element;
    // Further attributes of the same element with the same local name, in document order
    // (rare, so nothing is allocated until one comes).
    std::vector<xmlAttribute*> _sameName;
    String _prefix;
};

// The attributes of one element by local name: the first attribute of each name, in
// document order. Small sets are searched in place; large ones get a sorted index, so an
// element with very many attributes costs log n per lookup.
class soapXmlInDocument::xmlAttributeIndex
{
public:
    xmlAttributeIndex();
    ~xmlAttributeIndex();

    xmlAttributeIndex(const xmlAttributeIndex&) = delete;
    xmlAttributeIndex& operator=(const xmlAttributeIndex&) = delete;

    // An attribute whose name is already present is not added (the first one stays).
    // The attribute's name must not change afterwards.
    void Add(IString const& name, xmlAttribute* attribute);
    // True and `out` set when an attribute of that name is present.
    bool TryGetItem(IString const& name, xmlAttribute*& out) const;
    // In document order; IndexOutOfRangeException ("Specified index does not exist") outside.
    xmlAttribute* const& operator[](int i) const;
    int Count() const { return static_cast<int>(_attributes.size()); }

private:
    xmlAttribute* Find(std::string_view name) const;

    std::vector<xmlAttribute*> _attributes;
    std::map<std::string_view, xmlAttribute*>* _index;
};

class soapXmlInDocument::xmlElement
{
public:
    explicit xmlElement(soapXmlInDocument* document);
    virtual ~xmlElement();

    xmlElement(const xmlElement&) = delete;
    xmlElement& operator=(const xmlElement&) = delete;

    // Paths are child names joined by '.', matched byte-exactly against _name.
    // The first child of the first name, then on down; null when there is none.
    xmlElement* getElement(String const& path);
    // Every element the path reaches, trying every matching child at each step.
    void getElements(String const& path, std::vector<xmlElement*>& result);
    std::vector<xmlElement*> getElements(String const& path);
    std::vector<String> getValues(String const& path);
    // The value of getElement(path); else of the first attribute whose local name is the
    // whole path; else the fallback (the empty text for the one-argument form).
    IString const& getValue(String const& path, IString const& fallback);
    IString const& getValue(String const& path);
    // The element's source text from its '<' to the '>' that closes it.
    void GetRawXml(String& out);
    // The namespace declared under the prefix (empty prefix: the default namespace) on
    // this element or an ancestor, searched from the outermost element inward.
    CanBeNull<xmlNamespace> FindNamespace(IString const& prefix);

    // The first attribute of that local name, or null.
    xmlAttribute* GetAttribute(IString const& name) const;
    int GetChildCount() const { return _children.Count(); }
    xmlElement* GetChild(int index) const { return _children[index]; }

    // Local name, without prefix.
    String _name;
    // Borrowed; never null once the element is made.
    xmlNamespace* _namespace;
    // The last text run of the element (null for whitespace-only content).
    String _value;
    // Child elements in document order (borrowed).
    SimpleList<xmlElement*> _children;
    // Null for the root.
    xmlElement* _parent;
    // Keyed by local name; holds the first attribute of each name.
    xmlAttributeIndex _attributes;
    soapXmlInDocument* _document;
    // Index of the element's '<' and its length up to the closing '>'; 0 until closed.
    int32_t _rawStart;
    int32_t _rawLength;
    // The namespaces declared on this element (owned); null when it declares none, which
    // spares most elements the allocation.
    xmlNamespaceStackScope* _scope;
};

} // namespace Qorva
