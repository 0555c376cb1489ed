/*
 * Makes one pass over the session listing, carrying the latest target name forward so that each
 * disk line below it becomes a row with that name.
 */
#include "Collecting/Unix/Linux/Parse/IscsiadmSessions.h"

#include "Core/Strings/string_span.h"

namespace Qorva {

IscsiAdmListing ParseIscsiadmSessions(std::vector<std::string> const& lines)
{
    constexpr const char* TargetKey = "Target: ";
    constexpr const char* DiskKey = "Attached scsi disk ";
    IscsiAdmListing listing;
    std::string current;
    for (std::string const& text : lines) {
        string_span line = text;
        if (line.starts_with(TargetKey)) {
            current = line.substring(string_span(TargetKey).size()).std_str();
            listing.targets.push_back(current);
            continue;
        }
        size_t at = line.first_index_of(DiskKey);
        // A "Target: " line with nothing after it also leaves current empty, so the disks under it
        // are skipped.
        if (current.empty() || at == string_span::npos)
            continue;
        string_span disk = line.substring(at + string_span(DiskKey).size());
        // "sdb\t\tState: running" is cut to "sdb".
        disk = disk.split_on_first("\t").first;
        listing.mappings.push_back(IscsiAdmRow{disk.std_str(), string_span(current).trim(" \t\n\v\f\r").std_str()});
    }
    return listing;
}

} // namespace Qorva
