// ProcSwaps: active swap areas.
#include "Collecting/Unix/Linux/Parse/ProcSwaps.h"

namespace Qorva {

// Drops the header by its exact text, wherever it stands, and keeps the other lines in their
// order.
std::vector<std::string> ParseSwapNames(std::vector<std::string> const& lines)
{
    std::vector<std::string> names;
    for (std::string const& line : lines)
        if (line != "Filename")
            names.push_back(line);
    return names;
}

} // namespace Qorva
