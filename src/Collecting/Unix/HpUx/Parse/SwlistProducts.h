// SwlistProducts: the installed products of an HP-UX host (GetInstalledApps), from
// "swlist -l product | awk '!/#/ { if (NF > 3) { print $2; $2=""; print $0; } }'": two lines
// per product, its revision and then the product line with the revision emptied (name, two
// blanks, description).
#pragma once

#include <string>
#include <vector>

namespace Qorva {

struct SwlistProduct
{
    // The second line of the pair, unchanged.
    std::string name;
    std::string revision;
    bool hasRevision = false;
};

// Pairs in order; a last line without its partner is dropped.
std::vector<SwlistProduct> ParseSwlistProducts(std::vector<std::string> const& lines);

} // namespace Qorva
