// XML namespaces and the namespace scopes kept by the XML reader and the XML writer.
#pragma once

#include "Core/Containers/BTree.h"
#include "Core/Containers/SimpleBTree.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"

namespace Qorva {

class xmlNamespace
{
public:
    xmlNamespace(const char* uri, const char* prefix);
    xmlNamespace(const IString& uri, const IString& prefix);
    virtual ~xmlNamespace();

    String uri;
    String prefix;

    // Empty URI and prefix; the namespace of a root element that declares none.
    static xmlNamespace Empty;
    // The XML Schema instance namespace, prefix "xsi".
    static xmlNamespace Xsi;
    // The XML Schema namespace, prefix "xsd".
    static xmlNamespace Xsd;
};

// The scope of one element read by the XML reader: it owns the namespaces declared on it.
class xmlNamespaceStackScope
{
public:
    xmlNamespaceStackScope();
    virtual ~xmlNamespaceStackScope();

    xmlNamespaceStackScope(const xmlNamespaceStackScope&) = delete;
    xmlNamespaceStackScope& operator=(const xmlNamespaceStackScope&) = delete;

    // Takes ownership; a later declaration of the same prefix replaces the earlier one.
    void AddNamespace(NeverNullTransfer<xmlNamespace> ns);
    // Takes ownership; replaces (and deletes) an earlier default namespace.
    void SetDefaultNamespace(NeverNullTransfer<xmlNamespace> ns);
    // Non-empty prefix: the namespace declared under it here; empty or null prefix: the default.
    xmlNamespace* Find(const IString& prefix) const;

    // Prefixed namespaces declared on the element, keyed by prefix (owned).
    BTree<xmlNamespace> _namespaces;
    // The default namespace declared on the element (owned), or null.
    xmlNamespace* _defaultNamespace;
};

// The writer's scope of one element being written; it owns nothing. Every soapXmlElement
// embeds one, and every soapXmlOutDocument embeds one as its root scope.
class xmlNamespaceStackScopeWeak
{
public:
    xmlNamespaceStackScopeWeak();

    xmlNamespaceStackScopeWeak(const xmlNamespaceStackScopeWeak&) = delete;
    xmlNamespaceStackScopeWeak& operator=(const xmlNamespaceStackScopeWeak&) = delete;

    // Registers a namespace of the element's type; a second one with an already registered
    // prefix is dropped (the first one stays).
    void RegisterNamespace(NeverNull<xmlNamespace> const& ns);
    int GetRegisteredCount() const;
    // In registration order; an index outside the range throws IndexOutOfRangeException
    // ("Specified index does not exist").
    xmlNamespace* GetRegistered(int index) const;
    // The namespace registered last: the element's own namespace. Throws
    // IndexOutOfRangeException ("Specified index does not exist") when none is registered.
    xmlNamespace* GetOwnNamespace() const;
    // Whether a namespace declaration for this prefix was written on this scope's element.
    bool IsDeclared(const IString& prefix) const;

    SimpleBTree<xmlNamespace*> _registered;
    SimpleBTree<xmlNamespace*> _declared;
    xmlNamespace* _defaultNamespace;
    xmlNamespace* _usedPrefix;
};

} // namespace Qorva
