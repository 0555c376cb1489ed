/*
 * Reduces one line of a cluster device listing to an identity and a disk name, keeping no state
 * between calls; the entry is assigned as a whole and only on success.
 */
#include "Collecting/Unix/Solaris/Parse/CldeviceListing.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

CldeviceLineKind ParseCldeviceLine(string_span line, CldeviceEntry& entry)
{
    ScanCursor cursor(line);
    string_span identity;
    string_span path;
    if (!cursor.Word(identity, 255) || !cursor.Word(path, 255))
        return CldeviceLineKind::Unexpected;
    // "node1:/dev/rdsk/c1t0d0" leaves "c1t0d0" as ctdName; the node part is not compared with
    // anything here.
    auto const [node, ctdName] = path.split_on_first(":/dev/rdsk/");
    if (ctdName.empty())
        return CldeviceLineKind::Ignored;
    entry = CldeviceEntry{identity.std_str(), ctdName.std_str()};
    return CldeviceLineKind::Entry;
}

} // namespace Qorva
