// Lines of "/sbin/multipath -ll | grep 'dm-'" (the listing run with sudo): the head line of
// each multipath map, "mpatha (3600508b4000156d700012000000b0000) dm-2 HP,HSV200" - alias,
// wwid in parentheses, dm node, vendor and product. Used by the multipath step of the Linux
// disk discovery, which maps the alias to the dm node and gives the dm node the wwid as serial.
#pragma once

#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

enum class MultipathLineKind
{
    Mapping,
    NotInstalled, // the shell's "No such file or directory": Info "multipath not found.", stop reading
    Unexpected,   // fewer than three words: Info "Unexpected output from multipath: {0,s}"
};

struct MultipathRow
{
    // The first three blank-separated words.
    std::string mapName;
    // As printed, parentheses included.
    std::string serial;
    std::string dmName;
    // "/dev/mapper/{mapName}" and "/dev/mapper/{dmName}".
    std::string key;
    std::string value;
};

// Fills row only for a Mapping. Words are split at blanks alone (runs count once). A line
// without a separate alias ("(wwid) dm-2 ...") still yields a row; its third word names no dm
// node, which the caller reports as unmapped with mapName.
MultipathLineKind ParseMultipathLine(string_span line, MultipathRow& row);

} // namespace Qorva
