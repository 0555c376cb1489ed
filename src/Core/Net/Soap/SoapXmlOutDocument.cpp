/*
 * Builds XML text in one growing buffer and tracks, on a stack, which namespaces the open elements
 * have put in force. An element's scope is pushed, given its default namespace and used prefix,
 * and has its declarations written right after the element's name; PopScope then takes it off. The
 * stack holds bare pointers, so a scope must outlive its stay there. The root scope at the bottom
 * belongs to the document and carries the xsd and xsi declarations.
 */
#include "Core/Net/Soap/SoapXmlOutDocument.h"

#include <cstring>
#include <vector>

#include "Core/Framework/XTrace.h"

namespace Qorva {

const StaticString soapXmlOutDocument::_xmlHeader("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

soapXmlOutDocument::soapXmlOutDocument() : _text(4096)
{
    _text.Append(_xmlHeader);
}

soapXmlOutDocument::~soapXmlOutDocument() = default;

xmlNamespaceStackScopeWeak* soapXmlOutDocument::Top() const
{
    // Needs a non-empty stack: with no scopes the index would be -1. SetDefaultNamespace,
    // SetUsedPrefix and GetUsedPrefix check the count before coming here.
    return _scopeStack[_scopeStack.Count() - 1];
}

void soapXmlOutDocument::PushScope(const NeverNull<xmlNamespaceStackScopeWeak>& scope)
{
    // With the root scope at index 0, the outermost element sits at index 1, which is the depth of
    // 2 that WriteNamespaceDeclarations looks for.
    if (_scopeStack.Count() == 0)
        _scopeStack.Add(&_rootScope);
    _scopeStack.Add(scope.ptr());
}

void soapXmlOutDocument::PopScope()
{
    xmlNamespaceStackScopeWeak* top = Top();
    top->_defaultNamespace = nullptr;
    top->_usedPrefix = nullptr;
    _scopeStack.RemoveAt(_scopeStack.Count() - 1);
}

void soapXmlOutDocument::SetDefaultNamespace(const NeverNull<xmlNamespace>& ns)
{
    if (_scopeStack.Count() == 0) {
        XTrace::Error("SetDefaultNamespace() called when no stack is set on xmlOutDocument!");
        return;
    }
    Top()->_defaultNamespace = ns.ptr();
}

CanBeNull<xmlNamespace> soapXmlOutDocument::GetDefaultNamespace() const
{
    for (int i = _scopeStack.Count() - 1; i >= 0; --i) {
        if (_scopeStack[i]->_defaultNamespace)
            return CanBeNull<xmlNamespace>(_scopeStack[i]->_defaultNamespace);
    }
    return CanBeNull<xmlNamespace>(nullptr);
}

CanBeNull<xmlNamespace> soapXmlOutDocument::GetParentNamespace() const
{
    int count = _scopeStack.Count();
    // For the outermost element the scope below is the root scope. The registered count is tested
    // before GetOwnNamespace because that call throws on a scope with nothing registered.
    if (count < 2)
        return CanBeNull<xmlNamespace>(nullptr);
    xmlNamespaceStackScopeWeak* parent = _scopeStack[count - 2];
    if (parent->GetRegisteredCount() == 0)
        return CanBeNull<xmlNamespace>(nullptr);
    return CanBeNull<xmlNamespace>(parent->GetOwnNamespace());
}

void soapXmlOutDocument::SetUsedPrefix(const CanBeNull<xmlNamespace>& ns)
{
    if (_scopeStack.Count() == 0)
        return;
    Top()->_usedPrefix = ns.ptr();
}

CanBeNull<xmlNamespace> soapXmlOutDocument::GetUsedPrefix() const
{
    if (_scopeStack.Count() == 0)
        return CanBeNull<xmlNamespace>(nullptr);
    return CanBeNull<xmlNamespace>(Top()->_usedPrefix);
}

void soapXmlOutDocument::WriteNamespaceDeclarations()
{
    xmlNamespaceStackScopeWeak* top = Top();
    if (top->_defaultNamespace)
        _text.Append(" xmlns=\"{0,s}\"", FormatArgs(top->_defaultNamespace->uri));

    int depth = _scopeStack.Count();
    // Depth 2 means root scope plus outermost element. The text lands on that element, but the
    // declarations are recorded in the root scope, so deeper elements find both prefixes there and
    // don't repeat them.
    if (depth == 2) {
        WriteNamespaceDeclaration(NeverNull<xmlNamespace>(&xmlNamespace::Xsd, __LINE__), &_rootScope);
        WriteNamespaceDeclaration(NeverNull<xmlNamespace>(&xmlNamespace::Xsi, __LINE__), &_rootScope);
    }

    // Compared by address, not by URI: the object that is currently the default namespace gets no
    // prefixed declaration.
    xmlNamespace* inForce = GetDefaultNamespace().ptr();
    for (int i = top->GetRegisteredCount() - 1; i >= 0; --i) {
        xmlNamespace* ns = top->GetRegistered(i);
        if (ns == inForce)
            continue;
        bool declaredBelow = false;
        // The search starts just below the top and matches by prefix. At depth 3 it looks at index
        // 1, then at the root scope at index 0.
        for (int s = depth - 2; s >= 0 && !declaredBelow; --s)
            declaredBelow = _scopeStack[s]->IsDeclared(ns->prefix);
        if (declaredBelow)
            continue;
        WriteNamespaceDeclaration(NeverNull<xmlNamespace>(ns, __LINE__), top);
    }
}

bool soapXmlOutDocument::IsPrefixDeclared(const IString& prefix) const
{
    for (int s = _scopeStack.Count() - 1; s >= 0; --s)
        if (_scopeStack[s]->IsDeclared(prefix))
            return true;
    return false;
}

void soapXmlOutDocument::WriteNamespaceDeclaration(const NeverNull<xmlNamespace>& ns, xmlNamespaceStackScopeWeak* scope)
{
    scope->_declared.Add(ns->prefix, ns.ptr());
    _text.Append(" xmlns:{0,s}=\"{1,s}\"", FormatArgs(ns->prefix, ns->uri));
}

void soapXmlOutDocument::EncodeText(const IString& text, FixedString& out)
{
    if (text.empty()) {
        out.Copy(StaticString::EmptyString);
        return;
    }

    // Unsigned bytes keep UTF-8 sequences intact: as signed char, values from 0x80 up would be
    // negative and fall under the 0x20 test below.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.GetPtr());
    int length = text.GetLength();
    std::vector<char> encoded;
    encoded.reserve(static_cast<size_t>(length) + 1);
    for (int i = 0; i < length; ++i) {
        unsigned char c = bytes[i];
        const char* entity = nullptr;
        switch (c) {
        case '"': entity = "&quot;"; break;
        case '&': entity = "&amp;"; break;
        case '\'': entity = "&apos;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        default:
            if (c < 0x20)
                continue;
            encoded.push_back(static_cast<char>(c));
            continue;
        }
        encoded.insert(encoded.end(), entity, entity + std::strlen(entity));
    }
    // The terminator ends the string for StaticString and is counted in the size needed. For a<b,
    // the length is 3, the encoded form a&lt;b takes 6 bytes, and 7 are needed.
    encoded.push_back('\0');

    int needed = static_cast<int>(encoded.size());
    if (out.GetCapacity() < needed || out.GetCapacity() < length + 1)
        out.Reallocate(needed > length + 1 ? needed : length + 1);
    else
        out.Zero();
    out.Append(StaticString(encoded.data()));
}

} // namespace Qorva
