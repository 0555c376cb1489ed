// soapXmlOutDocument: the XML writer's growing text with its stack of namespace scopes.
#pragma once

#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Net/Soap/XmlNamespace.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/StringCat.h"

namespace Qorva {

class soapXmlOutDocument
{
public:
    // The text starts with the XML declaration and a line feed.
    soapXmlOutDocument();
    virtual ~soapXmlOutDocument();

    soapXmlOutDocument(const soapXmlOutDocument&) = delete;
    soapXmlOutDocument& operator=(const soapXmlOutDocument&) = delete;

    // The text written so far; callers append to it directly.
    StringCat& GetText() { return _text; }
    const StringCat& GetText() const { return _text; }
    void Append(const char* text) { _text.Append(text); }
    void Append(const IString& text) { _text.Append(text); }
    void Append(const char* format, const FormatArgs& args) { _text.Append(format, args); }

    // Pushes the root scope first when the stack is empty.
    void PushScope(const NeverNull<xmlNamespaceStackScopeWeak>& scope);
    // Clears the top scope's default namespace and used prefix and removes it.
    void PopScope();
    void SetDefaultNamespace(const NeverNull<xmlNamespace>& ns);
    // The first default namespace from the top of the stack down.
    CanBeNull<xmlNamespace> GetDefaultNamespace() const;
    // The namespace registered last by the scope just below the top (the enclosing element's).
    CanBeNull<xmlNamespace> GetParentNamespace() const;
    void SetUsedPrefix(const CanBeNull<xmlNamespace>& ns);
    CanBeNull<xmlNamespace> GetUsedPrefix() const;
    // Right after an element's name: its default namespace, xsd and xsi on the outermost
    // element, then the registered namespaces not yet in force.
    void WriteNamespaceDeclarations();
    void WriteNamespaceDeclaration(const NeverNull<xmlNamespace>& ns, xmlNamespaceStackScopeWeak* scope);
    // Whether an element still open declared this prefix.
    bool IsPrefixDeclared(const IString& prefix) const;

    // Escapes character data and attribute values: the five markup characters become
    // entity references, bytes 0x00 to 0x1F are dropped, every other byte is kept.
    static void EncodeText(const IString& text, FixedString& out);
    // How the elements write a value into this document: EncodeText, unless a document for a
    // file with a value format of its own encodes them otherwise.
    virtual void EncodeValue(const IString& text, FixedString& out) { EncodeText(text, out); }

    static const StaticString _xmlHeader;

    StringCat _text;
    SimpleList<xmlNamespaceStackScopeWeak*> _scopeStack;
    xmlNamespaceStackScopeWeak _rootScope;

private:
    xmlNamespaceStackScopeWeak* Top() const;
};

} // namespace Qorva
