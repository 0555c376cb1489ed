// PathToInst: the lines of "cat /etc/path_to_inst | grep \"ssd\"" (the fifth listing of the
// Solaris disk discovery), such as
//     "/pci@1f,4000/fibre-channel@2/ssd@w21000020374da2c0,a" 12 "ssd"
//     "/scsi_vhci/ssd@g600a0b800011223300001234567890ab" 3 "ssd"
// map a storage driver instance (ssd12) to the Fibre Channel WWN and LUN or the multipath GUID
// its ctd names carry; and the test that a ctd name belongs to an iostat device.
#pragma once

#include <cstdint>
#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct SubsystemDeviceMapping
{
    // "ssd" and the instance number text.
    std::string subsystemName;
    // The GUID, or the WWN followed by "d" and the LUN in decimal; in capitals.
    std::string target;
    uint32_t lun = 0;
    bool hasLun = false;
};

enum class PathToInstLineKind
{
    // Info "sub system device {0,s} maps to {1,s}" (subsystem name, target).
    Mapping,
    // Not a quoted path (at most 255 bytes) and an instance (at most 7): Error "Unexpected
    // /etc/path_to_inst line format: {0,s}" with the line.
    BadFormat,
    // Neither "/ssd@w" nor "/ssd@g", or an empty GUID or WWN (it would be contained in every
    // ctd name): Info "Unmappable /etc/path_to_inst: {0,s}".
    Unmappable,
    // No closing quote after the identifier: Info "/etc/path_to_inst: {0,s}".
    Unterminated,
    // WWN form without a comma: Error "Unexpected FC device name (no LUN #) in
    // /etc/path_to_inst: {0,s}".
    NoLun,
    // WWN form whose LUN is not hexadecimal (or over 32 bits): Error "Unexpected FC device
    // name (LUN is not a hex number) in /etc/path_to_inst: {0,s}".
    BadLun,
};

// mapping is filled only for Mapping.
PathToInstLineKind ParsePathToInstLine(string_span line, SubsystemDeviceMapping& mapping);

// Whether ctdText (a df slice's, pool member's, Veritas path's or cluster entry's ctd name)
// names the iostat device: without a mapping, equal to the device's own ctd name; with one,
// containing the mapping's target. For a WWN mapping no digit may follow the target, or LUN 1
// would also claim the slices of LUN 10 (...C0d1 in ...C0d10).
bool DoesCtdMatch(string_span deviceCtdName, SubsystemDeviceMapping const* mapping, string_span ctdText);

} // namespace Qorva
