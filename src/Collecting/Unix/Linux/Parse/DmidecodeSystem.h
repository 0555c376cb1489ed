// DmidecodeSystem: one line of "dmidecode -t 1" (GetDmiDecode, run with sudo; the caller trims
// the sudo prompt off the first line): the firmware's system manufacturer, product name and
// serial number. A key may come on several lines; each is stored in turn, so the last wins.
#pragma once

#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct DmiSystemLine
{
    enum class Kind
    {
        // Nothing of interest.
        Other,
        // "/dev/mem: Permission denied": the reading stops here.
        PermissionDenied,
        Manufacturer,
        // "Product Name:".
        Model,
        // "Serial Number:".
        ServiceTag,
    };
    Kind kind = Kind::Other;
    // The text one character after the key to the line's end, white space trimmed; empty when
    // the line ends before that.
    std::string value;
};

DmiSystemLine ParseDmidecodeSystemLine(string_span line);

} // namespace Qorva
