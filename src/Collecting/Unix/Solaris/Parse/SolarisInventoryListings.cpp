/*
 * Picks the lines that contain a given word, takes fields from them as awk would, and collects the
 * results in a set, which makes them distinct and sorted.
 */
#include "Collecting/Unix/Solaris/Parse/SolarisInventoryListings.h"

#include <set>

#include "Collecting/Unix/Parse/AwkFields.h"

namespace Qorva {

std::vector<std::string> KstatValues(std::vector<std::string> const& lines, std::string const& statistic)
{
    std::set<std::string> values;
    for (std::string const& line : lines) {
        // The word may stand anywhere in the line, not just in the first field.
        if (line.find(statistic) == std::string::npos)
            continue;
        std::vector<std::string> const fields = AwkFields(line);
        values.insert(fields.size() > 1 ? fields[1] : std::string());
    }
    return {values.begin(), values.end()};
}

std::vector<std::string> PkginfoApplications(std::vector<std::string> const& lines)
{
    std::set<std::string> names;
    for (std::string const& line : lines) {
        if (line.find("application") == std::string::npos)
            continue;
        std::vector<std::string> fields = AwkFields(line);
        // No name after the category and instance: no package, and never a blank one.
        if (fields.size() <= 2)
            continue;
        // The two fields are emptied rather than removed so that their separators survive the
        // join: "application SUNWabc Some Tool" gives "  Some Tool".
        fields[0].clear();
        fields[1].clear();
        names.insert(AwkJoin(fields));
    }
    return {names.begin(), names.end()};
}

} // namespace Qorva
