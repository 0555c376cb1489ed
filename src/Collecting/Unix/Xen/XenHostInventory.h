// XenHostInventory: recognises a Xen host by "xl info" and describes it from the hypervisor - its
// CPU records, thread count and memory - and lists the guests resident on it from "xe".
#pragma once

#include "Collecting/Unix/Linux/LinuxHostContext.h"

namespace Qorva {

// True when the host is a Xen host (once recognised, always); it has then filled the machine's
// CPUs, memory, "NumCpuThreads" and guests, and the facts the Xen poll reads.
bool CheckXenServer(LinuxHostContext& host);

} // namespace Qorva
