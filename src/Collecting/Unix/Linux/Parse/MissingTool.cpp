#include "Collecting/Unix/Linux/Parse/MissingTool.h"

namespace Qorva {

namespace {

// The text before the complaint ends after a blank or is nothing at all.
bool StartsAWord(std::string_view before)
{
    return before.empty() || before.back() == ' ';
}

bool EndsWithComplaint(std::string_view line, std::string_view tool, std::string_view complaint)
{
    if (line.size() < tool.size() + complaint.size() || !line.ends_with(complaint))
        return false;
    line.remove_suffix(complaint.size());
    return line.ends_with(tool) && StartsAWord(line.substr(0, line.size() - tool.size()));
}

} // namespace

bool IsToolMissingLine(std::string_view line, std::string_view tool)
{
    // A remote terminal may leave a carriage return or a blank at the end.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    if (tool.empty())
        return false;
    if (EndsWithComplaint(line, tool, ": command not found") || EndsWithComplaint(line, tool, ": not found"))
        return true;
    constexpr std::string_view ZshComplaint = "command not found: ";
    return line.ends_with(tool) && line.substr(0, line.size() - tool.size()).ends_with(ZshComplaint);
}

} // namespace Qorva
