/*
 * Writes a list of custom values as XML lines, JSON objects or service records, in list order.
 * Each writer first asks the shared leave-out test, then takes the value in the form its output
 * needs. The anonymous argument decides only whether a value is dropped; the serialising getters
 * look up the mode themselves.
 */
#include "TargetFramework/DataObjects/CustomValueForms.h"

#include "Core/Json/Json.h"
#include "Core/Strings/FormatArgs.h"
#include "VmSoap/Ostiv_KeyValueType_ostivdata.h"

namespace Qorva {

bool LeavesOut(CustomKeyValue const& value, AnonymousLeaveOut rule, bool anonymous)
{
    if (!anonymous)
        return false;
    // In anonymous mode a value with format "skip" is dropped under Skipped and Formatted, one
    // with "{0,s}" only under Formatted, and one without a format under neither.
    switch (rule)
    {
    case AnonymousLeaveOut::Skipped: return value.ShouldBeSkippedIfAnonymous();
    case AnonymousLeaveOut::Formatted: return value.HasAnonymisationFormat();
    case AnonymousLeaveOut::None: break;
    }
    return false;
}

void AppendCustomElements(StringCat& text, List<CustomKeyValue> const& values, AnonymousLeaveOut rule,
                          bool anonymous, bool asSerialized)
{
    for (CustomKeyValue const* value : values)
    {
        if (LeavesOut(*value, rule, anonymous))
            continue;
        IString const& written = asSerialized ? value->GetValueForSerializing() : value->GetValue();
        text.Append("<custom name=\"{0,s}\" value=\"{1,s}\"/>\n", FormatArgs(value->GetName(), written));
    }
}

void AddCustomArray(Json& object, char const* member, List<CustomKeyValue> const& values, AnonymousLeaveOut rule,
                    bool anonymous)
{
    // Created ahead of the filter, so the member exists as an empty array even when no value is
    // kept.
    NeverNull<Json> array = object.AddChildPropertyArray(member);
    for (CustomKeyValue const* value : values)
    {
        if (LeavesOut(*value, rule, anonymous))
            continue;
        NeverNull<Json> item = array->AddArrayItemObject();
        item->AddChildPropertyString("name", value->GetName());
        item->AddChildPropertyString("value", value->GetValueForSerializingNoXmlEncoding());
    }
}

void AddCustomRecords(List<Ostiv_KeyValueType_ostivdata>& records, List<CustomKeyValue> const& values,
                      AnonymousLeaveOut rule, bool anonymous)
{
    for (CustomKeyValue const* value : values)
    {
        // Release detaches the new record from its temporary holder, so the pointer stored in the
        // list stays usable after this statement.
        if (!LeavesOut(*value, rule, anonymous))
            records.Add(value->ToApi().Release());
    }
}

} // namespace Qorva
