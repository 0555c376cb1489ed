/*
 * Reads one disk line in two steps: the cursor takes the device numbers and the name, then
 * ParseSysBlockStatLine takes the counters from the text that is left.
 */
#include "Collecting/Unix/Linux/Parse/ProcDiskCounters.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

bool ParseProcDiskCountersLine(string_span line, ProcDiskLayout layout, ProcDiskCountersRow& row)
{
    ScanCursor cursor(line);
    ProcDiskCountersRow read;
    string_span name;
    if (!cursor.Unsigned32(read.major) || !cursor.Unsigned32(read.minor))
        return false;
    if (layout == ProcDiskLayout::Partitions && !cursor.SkipInteger())
        return false;
    if (!cursor.Word(name, 255) || !ParseSysBlockStatLine(cursor.Rest(), read.counters))
        return false;
    read.name = name.std_str();
    // Assigned only once every part has read, so a refused line leaves the caller's row as it was.
    row = std::move(read);
    return true;
}

} // namespace Qorva
