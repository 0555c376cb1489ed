// NetworkInterface: one network interface of a machine, its last counters and its forms.
#pragma once

#include <cstdint>

#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/StringCat.h"
#include "Core/Time/DateTime.h"
#include "Core/Xml/XmlAttributeValueString.h"
#include "TargetFramework/DataObjects/CustomKeyValue.h"

namespace Qorva {

class Json;
class Machine;

class NetworkInterface
{
public:
    // Takes the next id; NullPtrException "staticState" without a shared state.
    NetworkInterface(NeverNull<Machine> const& machine, IString const& name, IString const& internalName,
                     uint64_t speedBitsPerSecond);
    NetworkInterface(NetworkInterface const&) = delete;
    NetworkInterface& operator=(NetworkInterface const&) = delete;

    // Equal when the ASCII letters and digits agree, ignoring case: "eth0", "ETH0", "eth-0".
    static bool CompareName(IString const& a, IString const& b);
    // Whether the text's letters and digits begin with the prefix's, ignoring case.
    static bool BeginsWith(IString const& text, IString const& prefix);
    // Only the ASCII codes of 0-9, A-Z and a-z; a byte above 127 is never a letter here.
    static bool IsAlphaNumeric(int c);
    // ASCII a-z to A-Z; every other value unchanged.
    static int ToUpper(int c);

    // The "networkInterface" element; custom values in clear whatever the mode.
    void WriteXmlTag(StringCat& text) const;
    NeverNullTransfer<Json> GetJson() const;

    NeverNull<Machine> GetMachine() const { return NeverNull<Machine>(_machine); }
    uint32_t GetId() const { return _id; }

    XmlAttributeValueString _Name;
    // The name the host's counters use, unfiltered.
    String _InternalName;
    // Bits per second.
    uint64_t _Speed;
    // The counters and time of the last sample; 0 and zero ticks before the first poll.
    uint64_t _LastBytesReceived;
    uint64_t _LastBytesSent;
    DateTime _LastSampleTime;
    List<CustomKeyValue> _CustomValues;
    // Interface entries written for this interface (raised by the application on the main
    // thread, read by the log writer after polling stops); part of none of the forms.
    int32_t _Records;

private:
    Machine* _machine;
    uint32_t _id;
};

} // namespace Qorva
