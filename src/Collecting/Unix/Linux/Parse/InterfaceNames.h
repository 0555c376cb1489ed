// InterfaceNames: which kernel interface names of "/proc/net/dev" count as Ethernet interfaces
// (IsValidEthDevice, during the discovery of the network interfaces).
#pragma once

#include "Core/Strings/string_span.h"

namespace Qorva {

enum class InterfaceNameVerdict
{
    // One of the 16 prefixes, exact and case-sensitive.
    Ethernet,
    // "lo": refused without a log line.
    Loopback,
    // Anything else: "Ignoring network interface '{0,s}'" at Info.
    Ignored,
};

InterfaceNameVerdict ClassifyInterfaceName(string_span name);

} // namespace Qorva
