// The custom values of a data object in its three forms: custom elements, a JSON array and
// service-record children. Each owner decides which values anonymous mode leaves out.
#pragma once

#include "Core/Containers/List.h"
#include "Core/Strings/StringCat.h"
#include "TargetFramework/DataObjects/CustomKeyValue.h"

namespace Qorva {

class Json;
class Ostiv_KeyValueType_ostivdata;

enum class AnonymousLeaveOut
{
    // Every value is written.
    None,
    // Values with the format "skip" are left out in anonymous mode.
    Skipped,
    // Values with any format are left out in anonymous mode.
    Formatted,
};

// True when the value is left out under the rule (the caller read the anonymous flag once).
bool LeavesOut(CustomKeyValue const& value, AnonymousLeaveOut rule, bool anonymous);

// One "<custom name=... value=.../>" line per value kept. `asSerialized` chooses the value as
// anonymous mode serialises it; otherwise the escaped value as stored.
void AppendCustomElements(StringCat& text, List<CustomKeyValue> const& values, AnonymousLeaveOut rule,
                          bool anonymous, bool asSerialized);

// An array member of {"name", "value"} objects with the unescaped (or anonymised) values.
void AddCustomArray(Json& object, char const* member, List<CustomKeyValue> const& values, AnonymousLeaveOut rule,
                    bool anonymous);

// One record per value kept, appended to the record's "Custom" list.
void AddCustomRecords(List<Ostiv_KeyValueType_ostivdata>& records, List<CustomKeyValue> const& values,
                      AnonymousLeaveOut rule, bool anonymous);

} // namespace Qorva
