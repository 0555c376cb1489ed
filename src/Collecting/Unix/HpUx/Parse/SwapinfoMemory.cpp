/*
 * Picks one field out of the memory line and, as a separate step, reads such a field as a number
 * of KB.
 */
#include "Collecting/Unix/HpUx/Parse/SwapinfoMemory.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"
#include "Collecting/Unix/Parse/AwkFields.h"

namespace Qorva {

bool ParseSwapinfoKb(string_span line, uint64_t& kb)
{
    uint64_t value = 0;
    if (!ScanCursor(line).Unsigned64(value))
        return false;
    kb = value;
    return true;
}

std::optional<std::string> SwapinfoMemoryField(std::vector<std::string> const& lines, size_t field)
{
    std::string const* line = FirstLineWith(lines, "memory");
    if (line == nullptr)
        return std::nullopt;
    std::vector<std::string> const fields = AwkFields(*line);
    // Fields count from 0: in "memory 100 40 60" field 3 is "60", and field 4 gives none.
    if (field >= fields.size())
        return std::nullopt;
    return fields[field];
}

} // namespace Qorva
