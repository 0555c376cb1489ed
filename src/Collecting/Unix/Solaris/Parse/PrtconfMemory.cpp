/*
 * Finds the key anywhere in the line and reads the number after it; a missing key leaves megabytes
 * untouched, while a missing number still succeeds with 0.
 */
#include "Collecting/Unix/Solaris/Parse/PrtconfMemory.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

bool ParsePrtconfMemory(string_span line, uint64_t& megabytes)
{
    const string_span key = "Memory size: ";
    size_t const at = line.first_index_of(key);
    if (at == string_span::npos)
        return false;
    uint64_t value = 0;
    if (!ScanCursor(line.substring(at + key.size())).Unsigned64(value))
        value = 0;
    megabytes = value;
    return true;
}

} // namespace Qorva
