// Lines of "/sbin/dmsetup ls" (run with sudo when /dev/mapper holds no links): a map name, a
// tab and its device numbers, "vg00-root\t(253, 0)" or, in newer versions, "(253:0)"; with no
// maps the single line "No devices found". Used by the device-mapper step of the Linux disk
// discovery.
#pragma once

#include <cstdint>
#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

// What a line was. The three without "(" are each logged after Info "No expected open paren
// in dmsetup."; the caller logs an echoed sudo command line through the sudo helper that cuts
// the password off, never as it stands.
enum class DmsetupLineKind
{
    Mapping,
    EchoedSudoCommand, // holds "sudo -S": the echo of the wrapped command line
    NoDevicesFound,    // Info "'dmsetup ls' returned no devices found."
    Unexpected,        // Error "Unexpected line: {0,s}"
    NoCommaOrColon,    // Error "No expected comma or colon in dmsetup."
    NoCloseParen,      // Error "No expected close paren in dmsetup."
    NoMinor,           // Error "scanf failed to return expected integer in dmsetup."
};

struct DmsetupRow
{
    // "/dev/mapper/{name}", the name trimmed.
    std::string key;
    uint32_t minor = 0;
    // "/dev/mapper/dm-{minor}"
    std::string value;
};

// Fills row only for a Mapping.
DmsetupLineKind ParseDmsetupLine(string_span line, DmsetupRow& row);

} // namespace Qorva
