// InterfaceNames: the Ethernet naming schemes the collector knows.
#include "Collecting/Unix/Linux/Parse/InterfaceNames.h"

namespace Qorva {

InterfaceNameVerdict ClassifyInterfaceName(string_span name)
{
    // Classic ethN, the systemd predictable names (PCI slot, hot-plug slot, on-board), Dell's
    // emN and the pXpY port names of add-in cards.
    static constexpr const char* EthernetPrefixes[] = {
        "eth", "epn", "enp", "ens", "eno", "em", "p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9",
    };
    if (name == string_span("lo"))
        return InterfaceNameVerdict::Loopback;
    for (const char* prefix : EthernetPrefixes)
        if (name.starts_with(prefix))
            return InterfaceNameVerdict::Ethernet;
    return InterfaceNameVerdict::Ignored;
}

} // namespace Qorva
