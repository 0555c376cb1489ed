// LoginPrompt: where in what ssh printed during a scripted login an answer may go.
#pragma once

#include <string>
#include <string_view>

namespace Qorva {

// The last line of `text` when nothing follows it - ssh waits there for an answer - else empty:
// a line that ended (a banner, a warning of ssh) asks for nothing.
std::string_view PendingPromptLine(std::string_view text);

// A login prompt as hosts print it: the line, without trailing blanks and carriage returns,
// ends in a colon ("login: ", "login as: ", "user: ").
bool IsLoginPromptForm(std::string_view line);

// What ssh prints during an interactive login - the host's banner, its questions, its motd and
// first prompt - as the operator's terminal is to show it: every control byte, escape sequence
// and byte that is not UTF-8 as \xNN, line feeds, tabs and line ends kept. A read may cut a
// sequence or a line end; its start waits for the next piece, so the text shown is the same
// however the reads cut it.
class LoginEcho
{
public:
    // The text to show for the next piece read.
    std::string Next(std::string_view piece);
    // What still waits, shown as it is: at the end of the login nothing more will finish it.
    std::string Rest();
    // The host's bytes the last Next or Rest showed, as they came (for the trace, whose writer
    // escapes them itself): a sequence cut by a read is never traced in two halves.
    std::string const& Shown() const { return _shown; }

private:
    std::string _waiting;
    std::string _shown;
};

} // namespace Qorva
