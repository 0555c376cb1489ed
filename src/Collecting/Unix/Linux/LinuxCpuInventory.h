// LinuxCpuInventory: the one-time inventory of a Linux host after discovery - its domain name,
// its CPU sockets (model, cores, clock speed) and its physical memory, all on the target's first
// machine. A Xen host is recognised first and described by the hypervisor instead; on another
// host the CPU step ends with the search for KVM guests.
#pragma once

#include "Collecting/Unix/Linux/LinuxHostContext.h"

namespace Qorva {

class IString;

// The first line of "domainname", unchanged, becomes the machine's domain.
void GetLinuxDomain(LinuxHostContext& host);
// "MemTotal:" of /proc/meminfo in KB; 0 with an Error line when the file cannot be read (nothing
// while the target is closing). A Xen host is left alone.
void GetLinuxMemoryInfo(LinuxHostContext& host);
// The Xen check, else /proc/cpuinfo's sockets, then the KVM guests.
void GetLinuxCpuInfo(LinuxHostContext& host);
// "which NAME" on the host, without sudo; false when the check cannot run.
bool IsCommandInstalled(LinuxHostContext& host, IString const& name);

} // namespace Qorva
