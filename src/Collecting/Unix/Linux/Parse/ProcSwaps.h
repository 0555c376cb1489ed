// ProcSwaps: the output of "cat /proc/swaps | awk '{ print $1 }'" (the swap step of the disk
// usage accounting): the names of the active swap areas, the header word "Filename" left out.
#pragma once

#include <string>
#include <vector>

namespace Qorva {

std::vector<std::string> ParseSwapNames(std::vector<std::string> const& lines);

} // namespace Qorva
