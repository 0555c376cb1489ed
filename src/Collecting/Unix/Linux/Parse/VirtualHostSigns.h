// VirtualHostSigns: the lines that mark a Linux host as a virtual machine (CheckIfVirtual): a
// VMware entry of "/proc/scsi/scsi", the "No SMBIOS" answer of dmidecode that allows the Xen
// checks, and a Xen network-driver line of the kernel log ("dmesg" and "/var/log/dmesg").
#pragma once

#include "Core/Strings/string_span.h"

namespace Qorva {

// The VMware CD-ROM entry, or the VMware virtual-disk entry on a line naming neither a floppy
// nor a CD-ROM; letter case does not matter.
bool IsVmwareScsiLine(string_span line);

// The first line of "dmidecode | grep \"No SMBIOS nor DMI entry point found\"" (untrimmed).
bool IsNoSmbiosLine(string_span line);

// A kernel-log line that names Xen, in any letter case.
bool IsXenDriverLine(string_span line);

} // namespace Qorva
