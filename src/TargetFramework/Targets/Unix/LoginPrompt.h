// LoginPrompt: where in what ssh printed during a scripted login an answer may go.
#pragma once

#include <string_view>

namespace Qorva {

// The last line of `text` when nothing follows it - ssh waits there for an answer - else empty:
// a line that ended (a banner, a warning of ssh) asks for nothing.
std::string_view PendingPromptLine(std::string_view text);

// A login prompt as hosts print it: the line, without trailing blanks and carriage returns,
// ends in a colon ("login: ", "login as: ", "user: ").
bool IsLoginPromptForm(std::string_view line);

} // namespace Qorva
