// The /dev/mapper path of an LVM logical volume, as device-mapper names it: group and volume
// joined by one "-", every "-" inside either name doubled. Used by the LVM step of the Linux
// disk discovery to file each volume of the "vgdisplay -v" listing under that path.
#pragma once

#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

// vg00 + root -> /dev/mapper/vg00-root; my-vg + /dev/my-vg/lv-1 -> /dev/mapper/my--vg-lv--1
// (a volume printed as a full path under its group's directory loses that directory).
std::string DevMapperName(string_span groupName, string_span volumeName);

} // namespace Qorva
