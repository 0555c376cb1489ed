// CldeviceListing: the lines of "cldevice list -v | grep -i $HOSTNAME" (the last listing of
// the Solaris disk discovery, on a Solaris Cluster node): a device identity such as the DID
// name d3, then its path on this node, "node1:/dev/rdsk/c1t0d0".
#pragma once

#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct CldeviceEntry
{
    std::string identity;
    // The text after ":/dev/rdsk/".
    std::string ctdName;
};

enum class CldeviceLineKind
{
    Entry,
    // Fewer than two words (each at most 255 bytes): Error "Unexpected format.".
    Unexpected,
    // A path without ":/dev/rdsk/" or with nothing after it (such as the shell's complaint
    // of a host without cldevice): no record, no log line of its own.
    Ignored,
};

// Every line is first logged as Info "cldevice: {0,s}" by the caller. entry is filled only
// for Entry.
CldeviceLineKind ParseCldeviceLine(string_span line, CldeviceEntry& entry);

} // namespace Qorva
