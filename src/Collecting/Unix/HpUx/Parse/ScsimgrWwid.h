// ScsimgrWwid: the first line of "scsimgr -p get_attr -D 'PATH' -a wwid" (the serial step of
// the HP-UX 11.31 discovery): the disk's WWID, such as 0x600508b1001c4d5e8f1e2a3b4c5d6e7f.
#pragma once

#include <optional>
#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

// The line unchanged; none, without a log line, when it contains "ERROR" (a disk scsimgr
// cannot query). No line at all is the caller's Error "Failed to get disk serial number:
// {0,s}".
std::optional<std::string> ParseScsimgrWwid(string_span firstLine);

} // namespace Qorva
