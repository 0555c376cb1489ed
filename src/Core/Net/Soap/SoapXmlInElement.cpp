/*
 * Answers lookups on an element tree that is already built: child elements by dotted path,
 * attributes by local name, namespaces by prefix, and an element's source text. Path queries split
 * off one name at a time and descend through _children, along the first match or along every
 * match, and the value getters sit on top of them. Attribute lookup goes through a per-element
 * index that scans a vector while small and moves to a map as it grows. Source text is cut out of
 * the document's buffer by offsets stored on the element, so it depends on the owning document and
 * is empty until the element is closed.
 */
#include "Core/Net/Soap/SoapXmlInElement.h"

#include <string>

#include "Core/Strings/StaticString.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

namespace {

// A null name matches nothing, not even an empty wanted name, which an empty path or a trailing
// dot produces.
bool NameEquals(String const& name, std::string_view wanted)
{
    return !name.IsNull() && string_span(name).std_view() == wanted;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tree nodes

soapXmlInDocument::xmlAttribute::xmlAttribute() : _namespace(nullptr), _element(nullptr) {}

soapXmlInDocument::xmlAttribute::~xmlAttribute() = default;

soapXmlInDocument::xmlAttributeIndex::xmlAttributeIndex() : _index(nullptr) {}

soapXmlInDocument::xmlAttributeIndex::~xmlAttributeIndex()
{
    // The map alone is owned here; the attributes it points to are left untouched.
    delete _index;
    _index = nullptr;
}

namespace {
// With 15 or fewer names lookups scan the vector; adding the 16th builds the map, which is then
// kept up to date.
const size_t IndexedFrom = 16;
}

soapXmlInDocument::xmlAttribute* soapXmlInDocument::xmlAttributeIndex::Find(std::string_view name) const
{
    if (_index) {
        auto found = _index->find(name);
        return found == _index->end() ? nullptr : found->second;
    }
    for (xmlAttribute* attribute : _attributes) {
        if (string_span(attribute->_name).std_view() == name)
            return attribute;
    }
    return nullptr;
}

// The first attribute of a name wins, so a later one with the same name leaves both containers
// unchanged.
void soapXmlInDocument::xmlAttributeIndex::Add(IString const& name, xmlAttribute* attribute)
{
    std::string_view key = string_span(name).std_view();
    if (Find(key))
        return;
    _attributes.push_back(attribute);
    if (_index) {
        // The key is a view into the attribute's own _name, not into the name argument, which may
        // be gone after the call. Changing or freeing that _name would leave the map with a
        // dangling key.
        _index->emplace(string_span(attribute->_name).std_view(), attribute);
    } else if (_attributes.size() >= IndexedFrom) {
        _index = new std::map<std::string_view, xmlAttribute*>();
        for (xmlAttribute* indexed : _attributes)
            _index->emplace(string_span(indexed->_name).std_view(), indexed);
    }
}

bool soapXmlInDocument::xmlAttributeIndex::TryGetItem(IString const& name, xmlAttribute*& out) const
{
    if (name.IsNull())
        return false;
    xmlAttribute* found = Find(string_span(name).std_view());
    if (!found)
        return false;
    out = found;
    return true;
}

// The reference points into the vector, so a later Add may invalidate it.
soapXmlInDocument::xmlAttribute* const& soapXmlInDocument::xmlAttributeIndex::operator[](int i) const
{
    if (i < 0 || i >= Count())
        ThrowIndexOutOfRange("Specified index does not exist");
    return _attributes[static_cast<size_t>(i)];
}

soapXmlInDocument::xmlElement::xmlElement(soapXmlInDocument* document)
    : _namespace(nullptr), _parent(nullptr), _document(document), _rawStart(0), _rawLength(0), _scope(nullptr)
{
}

soapXmlInDocument::xmlElement::~xmlElement()
{
    // Children and attributes are not deleted here; the scope is the one thing the element frees
    // itself.
    delete _scope;
    _scope = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Element queries

namespace {

// Splits "a.b.c" into "a" and "b.c" (rest empty and hasRest false for the last name).
void SplitPath(std::string_view path, std::string_view& first, std::string_view& rest, bool& hasRest)
{
    size_t dot = path.find('.');
    if (dot == std::string_view::npos) {
        first = path;
        rest = std::string_view();
        hasRest = false;
        return;
    }
    first = path.substr(0, dot);
    rest = path.substr(dot + 1);
    hasRest = true;
}

// Commits to the first child that matches at each level and never backtracks. If the first "b" has
// no "c" but the second "b" has one, "b.c" gives null here, while FindAll still finds it.
soapXmlInDocument::xmlElement* FindFirst(soapXmlInDocument::xmlElement* element, std::string_view path)
{
    while (element) {
        std::string_view first, rest;
        bool hasRest = false;
        SplitPath(path, first, rest, hasRest);
        soapXmlInDocument::xmlElement* match = nullptr;
        for (soapXmlInDocument::xmlElement* child : element->_children) {
            if (NameEquals(child->_name, first)) {
                match = child;
                break;
            }
        }
        if (!match || !hasRest)
            return match;
        element = match;
        path = rest;
    }
    return nullptr;
}

// Recurses once per path name, so its depth follows the path and not the tree. Matches are
// appended in document order and whatever result already holds stays.
void FindAll(soapXmlInDocument::xmlElement* element, std::string_view path,
             std::vector<soapXmlInDocument::xmlElement*>& result)
{
    std::string_view first, rest;
    bool hasRest = false;
    SplitPath(path, first, rest, hasRest);
    for (soapXmlInDocument::xmlElement* child : element->_children) {
        if (!NameEquals(child->_name, first))
            continue;
        if (hasRest)
            FindAll(child, rest, result);
        else
            result.push_back(child);
    }
}

} // namespace

soapXmlInDocument::xmlElement* soapXmlInDocument::xmlElement::getElement(String const& path)
{
    return FindFirst(this, string_span(path).std_view());
}

void soapXmlInDocument::xmlElement::getElements(String const& path, std::vector<xmlElement*>& result)
{
    FindAll(this, string_span(path).std_view(), result);
}

std::vector<soapXmlInDocument::xmlElement*> soapXmlInDocument::xmlElement::getElements(String const& path)
{
    std::vector<xmlElement*> result;
    getElements(path, result);
    return result;
}

std::vector<String> soapXmlInDocument::xmlElement::getValues(String const& path)
{
    std::vector<String> values;
    for (xmlElement* element : getElements(path))
        values.push_back(element->_value);
    return values;
}

// The reference returned may be the fallback itself, so the caller must keep that alive while
// using the result. An element that exists but has no text yields its null _value; neither the
// attribute nor the fallback is tried then.
IString const& soapXmlInDocument::xmlElement::getValue(String const& path, IString const& fallback)
{
    if (xmlElement* element = getElement(path))
        return element->_value;
    if (xmlAttribute* attribute = GetAttribute(path))
        return attribute->_value;
    return fallback;
}

IString const& soapXmlInDocument::xmlElement::getValue(String const& path)
{
    return getValue(path, StaticString::EmptyString);
}

soapXmlInDocument::xmlAttribute* soapXmlInDocument::xmlElement::GetAttribute(IString const& name) const
{
    xmlAttribute* attribute = nullptr;
    if (name.IsNull() || !_attributes.TryGetItem(name, attribute))
        return nullptr;
    return attribute;
}

// A chained document is read from its kept text, any other from the original buffer up to
// _textLimit. The result is a copy, so it does not depend on the document afterwards.
void soapXmlInDocument::xmlElement::GetRawXml(String& out)
{
    const char* source = nullptr;
    int32_t available = 0;
    if (_document->_chain) {
        // Without keepRaw nothing was kept: the result is empty rather than a guess.
        source = _document->_rawText.GetPtr();
        available = _document->_rawText.GetLength();
    } else if (_document->_text) {
        source = _document->_text->GetPtr();
        available = _document->_textLimit;
    }
    // The remaining room is computed by subtraction because _rawStart + _rawLength could overflow.
    // With 100 available and a start of 90, a length of 20 exceeds the 10 left and gives empty
    // text. An element not yet closed has length 0 and ends here too.
    if (source == nullptr || _rawStart < 0 || _rawLength <= 0 || _rawStart > available ||
        _rawLength > available - _rawStart) {
        out.Copy("");
        return;
    }
    out.Copy(std::string(source + _rawStart, static_cast<size_t>(_rawLength)));
}

CanBeNull<xmlNamespace> soapXmlInDocument::xmlElement::FindNamespace(IString const& prefix)
{
    // The outermost declaration wins, so keep walking up and remember the last match.
    xmlNamespace* found = nullptr;
    for (xmlElement* element = this; element; element = element->_parent) {
        if (element->_scope == nullptr)
            continue;
        if (xmlNamespace* ns = element->_scope->Find(prefix))
            found = ns;
    }
    return CanBeNull<xmlNamespace>(found);
}

} // namespace Qorva
