// XeHostList: the two host-list answers of the Xen guest inventory (CheckXenServer): the first
// line of "xe host-list params=uuid --minimal" (the pool's host UUIDs, comma-separated) and the
// first line of the position search that finds this host's name in "xe host-list
// params=name-label --minimal" (1-based).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Core/Strings/string_span.h"

namespace Qorva {

// The UUIDs of the first line, split at ',' with empty pieces skipped.
std::vector<std::string> SplitXenHostUuids(string_span firstLine);

// The 0-based index the position line names in a list of hostCount UUIDs; none when the line
// holds no number or the position is outside the list.
std::optional<size_t> ParseXenHostPosition(string_span firstLine, size_t hostCount);

} // namespace Qorva
