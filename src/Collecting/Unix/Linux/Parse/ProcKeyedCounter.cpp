// ProcKeyedCounter: "key number" lines of /proc/meminfo and /proc/vmstat.
#include "Collecting/Unix/Linux/Parse/ProcKeyedCounter.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

KeyedCounter ParseKeyedCounterLine(string_span line, string_span key)
{
    KeyedCounter counter;
    if (!line.starts_with(key))
        return counter;
    counter.matched = true;
    counter.converted = ScanCursor(line.substring(key.size())).Unsigned64(counter.value);
    return counter;
}

} // namespace Qorva
