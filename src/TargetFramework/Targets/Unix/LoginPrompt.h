// LoginPrompt: the form of the line a login waits at - a shell's prompt, a host's question or a
// line in doubt - told by what it shows of the login.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Qorva {

// The last line of `text` when nothing follows it - ssh waits there for an answer - else empty:
// a line that ended (a banner, a warning of ssh) asks for nothing.
std::string_view PendingPromptLine(std::string_view text);

// A login prompt as hosts print it: the line, without trailing blanks and carriage returns,
// ends in a colon ("login: ", "login as: ", "user: ").
bool IsLoginPromptForm(std::string_view line);

// What a login knows of itself: the users it logs in as and the names it reaches its host by
// (the ssh line's, the one the user configured), each host name with its short form
// ("lnx01.example.com" and "lnx01"; an address has none). A line that shows one of them is the
// login's own, whatever words it holds besides. And the lines the user marked as its shell's
// prompt at an earlier login of the same host, each as DrawnBeforeCursor draws it: the host
// drawing one again waits at its prompt.
class LoginNames
{
public:
    LoginNames() = default;
    LoginNames(std::vector<std::string> const& users, std::vector<std::string> const& hosts,
               std::vector<std::string> marks = {});
    // Lower-cased, the longest first.
    std::vector<std::string> const& Names() const { return _names; }
    bool IsMarked(std::string_view shown) const;

private:
    std::vector<std::string> _names;
    std::vector<std::string> _marks;
};

// A host's question, told by the line as the terminal draws it (up to its cursor, without
// trailing blanks), once the login's own names, a "user@name" and a path are read out of it: it
// holds a question mark anywhere, offers a choice ("[y/N]", "(yes/no)", "[1-3]",
// "[dev|prod]", "Press Enter"), names a secret (password, PIN, token, code, key...) or asks for a login,
// opens with a word that asks ("Which server ", "Enter project number> "), or shows nothing of
// the login and ends in a colon.
bool IsHostQuestionForm(std::string_view line, LoginNames const& names = {});

// A shell's prompt, told by what it shows of the login (colours and a right prompt after the
// cursor left out): no question, and it shows the login's user or host name, a "user@name" or a
// path, whatever mark ends it ("lnx01: ", "(venv) [lnx01:~] "), or it is a shell's own default
// form ("$ ", "# ", "% ", "bash-5.2$ ", a login shell's "-bash-4.2$ ", zsh's "vm% " as zsh draws
// its prompt, after the mark of an unended line: a read's "choice# " after a carriage return is
// none) or a theme's marks alone or around one ("❯ ", "→ ", a powerline glyph, "└─# "). A line of
// words that show nothing of the login ("host> ", "choice # "), a bare "> " included, is none
// unless the user marked it at an earlier login.
bool IsShellPromptForm(std::string_view line, LoginNames const& names = {});

// What a host that went quiet waits at: its shell's prompt, a question (the program's lines are
// never its answer), nothing drawn on the line (a start file at work, a read without a prompt),
// or a line that may be either, which the program leaves alone as it would a question until the
// user marks it as the prompt. A mark stands for a drawn line alone: where nothing is drawn, no
// Enter tells a shell without a prompt from a silent read.
enum class HostWait
{
    Prompt,
    Question,
    Nothing,
    Unknown,
};
// `pending`: the unfinished last line; `lastLine`: the last line the host ended, which asks where
// the cursor waits below it ("Press Enter to continue" printed with its line end);
// `markedPrompt`: the line (as DrawnBeforeCursor draws it) the host drew again after the user
// typed an empty line there, which the user thereby marked as the shell's prompt.
HostWait ReadHostWait(std::string_view pending, std::string_view lastLine, LoginNames const& names,
                      std::optional<std::string_view> markedPrompt = std::nullopt);

} // namespace Qorva
