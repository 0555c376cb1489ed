// ProcKeyedCounter: "key number" lines of /proc/meminfo and /proc/vmstat.
#include "Collecting/Unix/Linux/Parse/ProcKeyedCounter.h"

#include "Collecting/Unix/Linux/Parse/ColumnScanner.h"

namespace Qorva {

KeyedCounter ParseKeyedCounterLine(string_span line, string_span key)
{
    KeyedCounter counter;
    if (!line.starts_with(key))
        return counter;
    counter.matched = true;
    counter.converted = LeadingU64(line.substring(key.size()), counter.value);
    return counter;
}

} // namespace Qorva
