/*
 * Sorts one line of the listing into a missing tool, an unusable line or a mapping, and for a
 * mapping builds both device paths from the words.
 */
#include "Collecting/Unix/Linux/Parse/MultipathListing.h"

#include <vector>

namespace Qorva {

MultipathLineKind ParseMultipathLine(string_span line, MultipathRow& row)
{
    // Tested first, because this message has enough words to pass for a mapping.
    if (line.contains("No such file or directory"))
        return MultipathLineKind::NotInstalled;
    std::vector<string_span> words = line.split(" ", true);
    if (words.size() < 3)
        return MultipathLineKind::Unexpected;
    row.mapName = words[0].std_str();
    row.serial = words[1].std_str();
    row.dmName = words[2].std_str();
    row.key = "/dev/mapper/" + row.mapName;
    row.value = "/dev/mapper/" + row.dmName;
    return MultipathLineKind::Mapping;
}

} // namespace Qorva
