#include "Collecting/Unix/Linux/Parse/DmsetupListing.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"
#include "Collecting/Unix/Linux/Parse/SudoOutput.h"

namespace Qorva {

DmsetupLineKind ParseDmsetupLine(string_span line, DmsetupRow& row)
{
    // Before anything else: a password with parentheses in it must not read as a mapping.
    if (IsEchoedSudoCommand(line.std_view()))
        return DmsetupLineKind::EchoedSudoCommand;
    size_t open = line.first_index_of("(");
    if (open == string_span::npos) {
        if (line == string_span("No devices found"))
            return DmsetupLineKind::NoDevicesFound;
        return DmsetupLineKind::Unexpected;
    }
    string_span numbers = line.substring(open + 1);
    size_t separator = numbers.first_index_of(",");
    if (separator == string_span::npos)
        separator = numbers.first_index_of(":");
    if (separator == string_span::npos)
        return DmsetupLineKind::NoCommaOrColon;
    string_span afterSeparator = numbers.substring(separator + 1);
    if (!afterSeparator.contains(")"))
        return DmsetupLineKind::NoCloseParen;
    uint32_t minor = 0;
    if (!ScanCursor(afterSeparator).Unsigned32(minor))
        return DmsetupLineKind::NoMinor;
    // The name ends before the tab (or blank) in front of the parenthesis.
    string_span name = line.left(open == 0 ? 0 : open - 1).trim(" \t\n\v\f\r");
    row.key = "/dev/mapper/" + name.std_str();
    row.minor = minor;
    row.value = "/dev/mapper/dm-" + std::to_string(minor);
    return DmsetupLineKind::Mapping;
}

} // namespace Qorva
