/*
 * Cuts a link line at its first arrow into name and target, then turns the target into an absolute
 * path. Both mapping parsers go through ParseFindLinkLine first and differ in the relative prefix
 * they replace and in how they form the key. They fill the mapping only once nothing can fail any
 * more.
 */
#include "Collecting/Unix/Linux/Parse/FindLinkListing.h"

namespace Qorva {

namespace {

constexpr const char* Arrow = " -> ";

std::string ResolveRelative(string_span target, string_span up, string_span base)
{
    if (target.starts_with(up))
        return base.std_str() + target.substring(up.size()).std_str();
    return target.std_str();
}

} // namespace

bool ParseFindLinkLine(string_span line, FindLinkRow& row)
{
    size_t arrow = line.first_index_of(Arrow);
    if (arrow == string_span::npos || arrow == 0)
        return false;
    // The name starts after the last blank before the arrow that no backslash escapes.
    size_t blank = arrow;
    bool found = false;
    while (blank > 0 && !found) {
        --blank;
        found = line[blank] == ' ' && (blank == 0 || line[blank - 1] != '\\');
    }
    // A second blank right before the arrow would make the name empty.
    if (!found || blank + 1 == arrow)
        return false;
    row.name = line.substring(blank + 1, arrow - blank - 1).std_str();
    row.target = line.substring(arrow + string_span(Arrow).size()).std_str();
    return true;
}

bool ParseDevMapperLinkLine(string_span line, LinkMapping& mapping)
{
    FindLinkRow row;
    if (!ParseFindLinkLine(line, row))
        return false;
    // Built first, because the moves below empty the row.
    mapping.value = ResolveRelative(row.target, "../", "/dev/mapper/");
    mapping.key = std::move(row.name);
    mapping.target = std::move(row.target);
    return true;
}

bool ParseDiskByIdLinkLine(string_span line, LinkMapping& mapping)
{
    FindLinkRow row;
    if (!ParseFindLinkLine(line, row))
        return false;
    const string_span directory = "/dev/disk/by-id/";
    string_span name = row.name;
    if (name.starts_with(directory))
        name = name.substring(directory.size());
    if (name.empty())
        return false;
    mapping.key = name.std_str();
    mapping.value = ResolveRelative(row.target, "../../", "/dev/");
    mapping.target = std::move(row.target);
    return true;
}

} // namespace Qorva
