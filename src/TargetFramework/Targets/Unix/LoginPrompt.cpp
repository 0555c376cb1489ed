#include "TargetFramework/Targets/Unix/LoginPrompt.h"

#include "Core/Encoding/Utf8Check.h"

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

std::string LoginEcho::Next(std::string_view piece)
{
    _waiting.append(piece);
    size_t const ready = _waiting.size() - UnfinishedTail(_waiting.data(), _waiting.size());
    _shown.assign(_waiting, 0, ready);
    _waiting.erase(0, ready);
    return EscapeBytes(_shown.data(), _shown.size(), TerminalEscapes);
}

std::string LoginEcho::Rest()
{
    _shown.swap(_waiting);
    _waiting.clear();
    return EscapeBytes(_shown.data(), _shown.size(), TerminalEscapes);
}

} // namespace Qorva
