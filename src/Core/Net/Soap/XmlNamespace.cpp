/*
 * Holds the shared namespace constants and two kinds of scope. The reader's scope owns its
 * namespaces and deletes them, while the writer's scope only points at namespaces that must
 * outlive it. The writer's scope keeps registered and declared namespaces apart: the first are
 * wanted by the element, the second already written out.
 */
#include "Core/Net/Soap/XmlNamespace.h"

namespace Qorva {

xmlNamespace xmlNamespace::Empty("", "");
xmlNamespace xmlNamespace::Xsi("http://www.w3.org/2001/XMLSchema-instance", "xsi");
xmlNamespace xmlNamespace::Xsd("http://www.w3.org/2001/XMLSchema", "xsd");

xmlNamespace::xmlNamespace(const char* uri_, const char* prefix_) : uri(uri_), prefix(prefix_)
{
}

xmlNamespace::xmlNamespace(const IString& uri_, const IString& prefix_) : uri(uri_), prefix(prefix_)
{
}

xmlNamespace::~xmlNamespace() = default;

xmlNamespaceStackScope::xmlNamespaceStackScope() : _defaultNamespace(nullptr)
{
}

xmlNamespaceStackScope::~xmlNamespaceStackScope()
{
    delete _defaultNamespace;
    _defaultNamespace = nullptr;
    _namespaces.Clear();
}

void xmlNamespaceStackScope::AddNamespace(NeverNullTransfer<xmlNamespace> ns)
{
    xmlNamespace* added = ns.Release();
    // The key is built while the released pointer is still held here, before ownership passes to
    // the tree.
    String key(added->prefix);
    _namespaces.Add(key, NeverNullTransfer<xmlNamespace>(added));
}

void xmlNamespaceStackScope::SetDefaultNamespace(NeverNullTransfer<xmlNamespace> ns)
{
    xmlNamespace* added = ns.Release();
    delete _defaultNamespace;
    _defaultNamespace = added;
}

xmlNamespace* xmlNamespaceStackScope::Find(const IString& prefix) const
{
    // The default namespace is kept outside the tree, so the empty prefix is answered before the
    // lookup.
    if (prefix.empty())
        return _defaultNamespace;
    return _namespaces.GetItem(prefix);
}

xmlNamespaceStackScopeWeak::xmlNamespaceStackScopeWeak() : _defaultNamespace(nullptr), _usedPrefix(nullptr)
{
}

void xmlNamespaceStackScopeWeak::RegisterNamespace(NeverNull<xmlNamespace> const& ns)
{
    _registered.Add(ns->prefix, ns.ptr());
}

int xmlNamespaceStackScopeWeak::GetRegisteredCount() const
{
    return _registered.Count();
}

xmlNamespace* xmlNamespaceStackScopeWeak::GetRegistered(int index) const
{
    return _registered[index];
}

xmlNamespace* xmlNamespaceStackScopeWeak::GetOwnNamespace() const
{
    // Relies on registration order: the element's own namespace has to be registered after the
    // others.
    return _registered[_registered.Count() - 1];
}

bool xmlNamespaceStackScopeWeak::IsDeclared(const IString& prefix) const
{
    // Filled by the lookup and then ignored; only the presence of the prefix counts.
    xmlNamespace* found = nullptr;
    return _declared.TryGetItem(prefix, found);
}

} // namespace Qorva
