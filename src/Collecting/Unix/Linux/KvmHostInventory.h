// KvmHostInventory: the guests of a KVM host, from libvirt's virsh in read-only mode, as GuestVm
// records of the target's machine. Guest UUIDs and disk targets come from the host's own tools
// and are quoted before they go back into a command line.
#pragma once

#include "Collecting/Unix/Linux/LinuxHostContext.h"

namespace Qorva {

// Nothing without virsh; the host is marked as hosting VMs only when the listing ended cleanly
// and gave at least one named guest.
void FindKvmGuests(LinuxHostContext& host);

} // namespace Qorva
