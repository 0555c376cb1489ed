/*
 * Recognises the lines that sudo or an echoing shell mixes into a command's output, by fixed texts
 * alone and without keeping any state between lines.
 */
#include "Collecting/Unix/Linux/Parse/SudoOutput.h"

namespace Qorva {

bool IsSudoWarning(std::string_view line)
{
    return line.starts_with("sudo:") || AfterSudoPrompt(line).starts_with("sudo:");
}

std::string_view AfterSudoPrompt(std::string_view line)
{
    if (!line.starts_with("[sudo]"))
        return line;
    size_t const colon = line.find(':');
    if (colon == std::string_view::npos)
        return line;
    // Cuts after the first colon and drops a single blank, so further indentation stays.
    std::string_view rest = line.substr(colon + 1);
    if (rest.starts_with(' '))
        rest.remove_prefix(1);
    return rest;
}

bool IsEchoedSudoCommand(std::string_view line)
{
    return line.find("sudo -S") != std::string_view::npos;
}

size_t SudoCommandTail(std::string_view line)
{
    return line.rfind("| sudo -S");
}

} // namespace Qorva
