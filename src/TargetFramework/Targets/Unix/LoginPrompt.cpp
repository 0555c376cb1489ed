#include "TargetFramework/Targets/Unix/LoginPrompt.h"

namespace Qorva {

std::string_view PendingPromptLine(std::string_view text)
{
    size_t const lineFeed = text.rfind('\n');
    return lineFeed == std::string_view::npos ? text : text.substr(lineFeed + 1);
}

bool IsLoginPromptForm(std::string_view line)
{
    size_t const last = line.find_last_not_of(" \t\r");
    return last != std::string_view::npos && line[last] == ':';
}

} // namespace Qorva
