// Which entries of the sysfs block directory ("{sysfs}/block") the Linux disk discovery drops
// by name alone, before it touches the host for them. Used by the block-device record when it
// is made for a directory entry.
#pragma once

#include "Core/Strings/string_span.h"

namespace Qorva {

// True for an entry that is no disk: a name holding "ram", "loop", "sr", "fd" or "td"
// anywhere (ram0, zram0, loop1, sr0, fd0, mtdblock0). A SCSI, virtio, Xen or IDE disk name -
// sd, vd, xvd or hd followed by letters only - is never dropped, since past the 26th disk its
// letters can form those pairs (sdfd is the 160th SCSI disk, then sdsr, sdtd, vdfd, xvdfd).
bool IsDroppedBlockEntryName(string_span name);

} // namespace Qorva
