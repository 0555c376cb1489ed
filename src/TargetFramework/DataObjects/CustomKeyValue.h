// CustomKeyValue: a named free-form value of a machine, process, guest, application, disk or
// network interface, with what anonymous mode makes of it in each form.
#pragma once

#include <cstdint>

#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"
#include "Core/Threading/Lock.h"
#include "Core/Xml/XmlAttributeValueString.h"
#include "Core/Xml/XmlAttributeValueString2.h"
#include "TargetFramework/DataObjects/AnonName.h"

namespace Qorva {

class Ostiv_KeyValueType_ostivdata;

class CustomKeyValue
{
public:
    // Leave the value out (or empty it) in anonymous mode.
    static constexpr char const* SKIP_IF_ANONYMOUS = "skip";
    // The bare pseudonym.
    static constexpr char const* ANONIMIZE_STD = "{0,s}";

    // The number as text ("{0,n}", "{0,n64}"); no anonymisation format.
    CustomKeyValue(char const* name, int32_t value);
    CustomKeyValue(char const* name, int64_t value);
    // A null format means none; otherwise "skip" or a legacy format with one text placeholder.
    CustomKeyValue(char const* name, IString const& value, char const* format);

    CustomKeyValue(CustomKeyValue const&) = delete;
    CustomKeyValue& operator=(CustomKeyValue const&) = delete;

    XmlAttributeValueString const& GetName() const { return _name; }
    // The value, unchanged and XML-escaped.
    XmlAttributeValueString2 const& GetValue() const { return _value; }
    String const& GetFormat() const { return _format; }

    bool HasAnonymisationFormat() const { return _format.GetLength() > 0; }
    bool ShouldBeSkippedIfAnonymous() const;

    // For the XML forms: the escaped value, or in anonymous mode the empty text ("skip") or the
    // pseudonym of the escaped value under the format.
    IString const& GetValueForSerializing() const;
    // For the JSON forms: the same choice with the value unescaped.
    char const* GetValueForSerializingNoXmlEncoding() const;
    // A service record holding the name and the value chosen as for the JSON forms: the SOAP
    // writer escapes attribute texts itself, so the record must not hold the escaped copy.
    NeverNullTransfer<Ostiv_KeyValueType_ostivdata> ToApi() const;

private:
    // The three forms may be written on different threads at once: the pseudonym is made once,
    // under the lock, and only read afterwards.
    IString const& KeptPseudonym() const;

    XmlAttributeValueString _name;
    XmlAttributeValueString2 _value;
    String _format;
    mutable Lock _pseudonymLock;
    mutable bool _pseudonymKept;
    mutable AnonName _pseudonym;
};

} // namespace Qorva
