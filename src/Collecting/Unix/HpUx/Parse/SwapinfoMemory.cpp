#include "Collecting/Unix/HpUx/Parse/SwapinfoMemory.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

bool ParseSwapinfoKb(string_span line, uint64_t& kb)
{
    uint64_t value = 0;
    if (!ScanCursor(line).Unsigned64(value))
        return false;
    kb = value;
    return true;
}

} // namespace Qorva
