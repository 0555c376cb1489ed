// SwlistProducts: the installed products of an HP-UX host (GetInstalledApps), from
// "swlist -l product": two lines per product (SwlistProductLines), its revision and then the
// product line with the revision emptied (name, two blanks, description).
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

// The pairs of lines from the whole of "swlist -l product" (run alone, so that its refusal is
// never read as a product): of each line without "#" and with more than three fields, its
// second field, then the line rebuilt with that field emptied.
std::vector<std::string> SwlistProductLines(std::vector<std::string> const& listing);

// Pairs in order; a last line without its partner is dropped.
std::vector<SwlistProduct> ParseSwlistProducts(std::vector<std::string> const& lines);

} // namespace Qorva
