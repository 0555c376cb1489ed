/*
 * Turns one installed application into an XML element, a JSON object or a service record, with
 * custom values in each. The presence flags steer the XML and JSON: the XML omits an attribute
 * whose flag is false, while the JSON writes the text with its flag beside it. The record carries
 * no flag, only trimmed and shortened texts.
 */
#include "TargetFramework/DataObjects/App.h"

#include "Core/Json/Json.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "TargetFramework/DataObjects/CustomValueForms.h"
#include "VmSoap/Ostiv_InstalledAppType_ostivdata.h"

namespace Qorva {

void App::SetVersion(IString const& version)
{
    // Text and flag change together; assigning _Version directly would leave the old flag in
    // force. An empty version clears the flag, so a later XML element loses the attribute.
    _Version.Copy(version);
    _VersionPresent = version.GetLength() > 0;
}

void App::WriteToXml(StringCat& text) const
{
    text.Append("<app name=\"{0,s}\"", FormatArgs(_Name));
    if (_VersionPresent)
        text.Append(" version=\"{0,s}\"", FormatArgs(_Version));
    if (_ServicePackPresent)
        text.Append(" servicePack=\"{0,s}\"", FormatArgs(_ServicePack));
    if (_CustomValues.Count() == 0)
    {
        text.Append("/>\n");
        return;
    }
    text.Append(">\n");
    AppendCustomElements(text, _CustomValues, AnonymousLeaveOut::None, false, true);
    text.Append("</app>\n");
}

NeverNullTransfer<Json> App::GetJson() const
{
    NeverNullTransfer<Json> object = Json::GetRootNode();
    object->AddChildPropertyString("name", _Name);
    object->AddChildPropertyString("version", _Version);
    object->AddChildPropertyBool("versionIncluded", _VersionPresent);
    object->AddChildPropertyString("servicePack", _ServicePack);
    object->AddChildPropertyBool("servicePackIncluded", _ServicePackPresent);
    // Added before the loop, so an application without custom values still gets an empty "custom"
    // array.
    NeverNull<Json> custom = object->AddChildPropertyArray("custom");
    for (CustomKeyValue const* value : _CustomValues)
    {
        NeverNull<Json> item = custom->AddArrayItemObject();
        item->AddChildPropertyString("name", value->GetName());
        item->AddChildPropertyString("value", value->GetValue());
    }
    return object;
}

void App::FillRecord(NeverNull<Ostiv_InstalledAppType_ostivdata> const& record) const
{
    // The length limits apply only here: a 40-character version is cut to 32 in the record but
    // stays whole in XML and JSON.
    record->name = String().TrimAndTrunc(_Name, 100);
    record->version = String().TrimAndTrunc(_Version, 32);
    record->servicePack = String().TrimAndTrunc(_ServicePack, 32);
    AddCustomRecords(record->Custom, _CustomValues, AnonymousLeaveOut::None, false);
}

} // namespace Qorva
