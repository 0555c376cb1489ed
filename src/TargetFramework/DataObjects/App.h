// App: one installed application of a machine.
#pragma once

#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/StringCat.h"
#include "Core/Xml/XmlAttributeValueString.h"
#include "TargetFramework/DataObjects/CustomKeyValue.h"

namespace Qorva {

class Json;
class Ostiv_InstalledAppType_ostivdata;

class App
{
public:
    App() = default;
    App(App const&) = delete;
    App& operator=(App const&) = delete;

    // The version is written only when the text has at least one character.
    void SetVersion(IString const& version);

    // The "app" element with every custom value (never anonymised or left out).
    void WriteToXml(StringCat& text) const;
    // New object owned by the caller; custom values escaped as in the XML, never anonymised.
    NeverNullTransfer<Json> GetJson() const;
    void FillRecord(NeverNull<Ostiv_InstalledAppType_ostivdata> const& record) const;

    XmlAttributeValueString _Name;
    XmlAttributeValueString _Version;
    bool _VersionPresent = false;
    // Nothing assigns the service pack: the flag stays false and the attribute is never written.
    XmlAttributeValueString _ServicePack;
    bool _ServicePackPresent = false;
    List<CustomKeyValue> _CustomValues;
};

} // namespace Qorva
