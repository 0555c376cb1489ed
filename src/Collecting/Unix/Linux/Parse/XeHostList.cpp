// XeHostList: the pool's hosts and the local host's place among them.
#include "Collecting/Unix/Linux/Parse/XeHostList.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

std::vector<std::string> SplitXenHostUuids(string_span firstLine)
{
    std::vector<std::string> uuids;
    for (string_span piece : firstLine.split(",", true))
        uuids.push_back(piece.std_str());
    return uuids;
}

std::optional<size_t> ParseXenHostPosition(string_span firstLine, size_t hostCount)
{
    int64_t position = 0;
    // Values below 1 are refused before the cast, so a negative position cannot turn into a huge
    // unsigned one. With three hosts, position 3 gives index 2, while 0 and 4 give none.
    if (!ScanCursor(firstLine).Signed64(position) || position < 1 || static_cast<uint64_t>(position) > hostCount)
        return std::nullopt;
    return static_cast<size_t>(position - 1);
}

} // namespace Qorva
