/*
 * Keeps a named value with an optional format and decides, at the moment of writing, what a reader
 * gets to see. Outside anonymous mode, or without a format, that is the value itself; otherwise it
 * is an empty text for "skip" or a pseudonym made on first use. XML takes the escaped text, JSON
 * and service records the raw one, yet they share one kept pseudonym.
 */
#include "TargetFramework/DataObjects/CustomKeyValue.h"

#include <cstring>

#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "TargetFramework/DataObjects/SharedStateAccess.h"
#include "VmSoap/Ostiv_KeyValueType_ostivdata.h"

namespace Qorva {

CustomKeyValue::CustomKeyValue(char const* name, int32_t value)
    : CustomKeyValue(name, FixedString("{0,n}", FormatArgs(value)), nullptr)
{
}

CustomKeyValue::CustomKeyValue(char const* name, int64_t value)
    : CustomKeyValue(name, FixedString("{0,n64}", FormatArgs(static_cast<long long>(value))), nullptr)
{
}

CustomKeyValue::CustomKeyValue(char const* name, IString const& value, char const* format)
    : _name(StaticString(name)), _value(value), _format(format), _pseudonymKept(false)
{
}

bool CustomKeyValue::ShouldBeSkippedIfAnonymous() const
{
    return HasAnonymisationFormat() && std::strcmp(_format.GetPtr(), SKIP_IF_ANONYMOUS) == 0;
}

IString const& CustomKeyValue::KeptPseudonym() const
{
    // The lock covers both the test and the making, so two first callers can't fill _pseudonym at
    // once. The returned reference outlives the lock, which holds up only because the flag stops a
    // second Set from rewriting that text.
    StackLock guard(_pseudonymLock);
    if (!_pseudonymKept)
    {
        _pseudonym.Set(_format.GetPtr(), _value);
        _pseudonymKept = true;
    }
    return _pseudonym.GetAnonymized();
}

IString const& CustomKeyValue::GetValueForSerializing() const
{
    // The format is tested first, so the mode is looked up only for values it could change.
    if (!HasAnonymisationFormat() || !IsAnonymousMode())
        return _value;
    if (ShouldBeSkippedIfAnonymous())
        return StaticString::EmptyString;
    return KeptPseudonym();
}

char const* CustomKeyValue::GetValueForSerializingNoXmlEncoding() const
{
    if (!HasAnonymisationFormat() || !IsAnonymousMode())
        return _value.GetRawString();
    if (ShouldBeSkippedIfAnonymous())
        return "";
    char const* pseudonym = KeptPseudonym().GetPtr();
    return pseudonym != nullptr ? pseudonym : "";
}

NeverNullTransfer<Ostiv_KeyValueType_ostivdata> CustomKeyValue::ToApi() const
{
    auto* record = new Ostiv_KeyValueType_ostivdata();
    record->name = _name;
    record->value = GetValueForSerializingNoXmlEncoding();
    return NeverNullTransfer<Ostiv_KeyValueType_ostivdata>(record);
}

} // namespace Qorva
