/*
 * Reads free memory and the idle share from one line and stores the busy share: "204800 97" gives
 * 204800 KB and 3 percent.
 */
#include "Collecting/Unix/Solaris/Parse/VmstatSample.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

bool ParseVmstatSample(string_span line, VmstatSample& sample)
{
    ScanCursor cursor(line);
    uint64_t freeKb = 0;
    uint32_t idle = 0;
    if (!cursor.Unsigned64(freeKb) || !cursor.Unsigned32(idle) || idle > 100)
        return false;
    sample = VmstatSample{freeKb, 100.0 - idle};
    return true;
}

} // namespace Qorva
