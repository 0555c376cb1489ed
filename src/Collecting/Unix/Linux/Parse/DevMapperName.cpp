/*
 * Builds the path in one string, doubling dashes inside both names so that the single joining dash
 * stays unambiguous: a-b with c gives a--b-c, a with b-c gives a-b--c.
 */
#include "Collecting/Unix/Linux/Parse/DevMapperName.h"

namespace Qorva {

namespace {

void AppendDoublingDashes(std::string& out, string_span text)
{
    for (char c : text) {
        out += c;
        if (c == '-')
            out += '-';
    }
}

} // namespace

std::string DevMapperName(string_span groupName, string_span volumeName)
{
    std::string out = "/dev/mapper/";
    // Room for the worst case, where every character is a dash.
    out.reserve(out.size() + 2 * (groupName.size() + volumeName.size()) + 1);
    AppendDoublingDashes(out, groupName);
    out += '-';
    std::string groupDirectory = "/dev/" + groupName.std_str() + "/";
    string_span volume = volumeName;
    if (volume.starts_with(groupDirectory))
        volume = volume.substring(groupDirectory.size());
    AppendDoublingDashes(out, volume);
    return out;
}

} // namespace Qorva
