// The iSCSI session listing, "iscsiadm -m session --print=3" (started directly, without sudo):
// a "Target: NAME" line opens each session, and its disks follow in lines such as
// "\t\t\tAttached scsi disk sdb\t\tState: running". Used by the serial step of the Linux disk
// discovery: an attached iSCSI disk takes its target name as serial number.
#pragma once

#include <string>
#include <vector>

namespace Qorva {

struct IscsiAdmRow
{
    // The kernel disk name, up to the first tab.
    std::string disk;
    // The target name, trimmed.
    std::string target;
};

struct IscsiAdmListing
{
    std::vector<IscsiAdmRow> mappings;
    // Each "Target: " line's rest as printed, in order: Info "iSCSI Target: {0,s}".
    std::vector<std::string> targets;
};

// A disk line before any "Target: " line adds nothing.
IscsiAdmListing ParseIscsiadmSessions(std::vector<std::string> const& lines);

} // namespace Qorva
