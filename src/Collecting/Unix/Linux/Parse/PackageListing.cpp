// PackageListing: installed packages of rpm, dpkg and Gentoo hosts.
#include "Collecting/Unix/Linux/Parse/PackageListing.h"

#include <vector>

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

bool ParsePackageLine(string_span line, PackageRow& row)
{
    std::vector<string_span> pieces = line.split(":", true);
    if (pieces.size() != 2)
        return false;
    row.name = pieces[0].std_str();
    row.version = pieces[1].std_str();
    return true;
}

bool ParseGentooPackageLine(string_span line, PackageRow& row)
{
    // A '-' at the very start has no preceding character and would leave no name.
    for (size_t at = line.size(); at-- > 1;) {
        if (line[at] != '-' || ScanCursor::IsDigit(line[at - 1]))
            continue;
        row.name = line.left(at).std_str();
        row.version = line.substring(at + 1).std_str();
        return true;
    }
    return false;
}

} // namespace Qorva
