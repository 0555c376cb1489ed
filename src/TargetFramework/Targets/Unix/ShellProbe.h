// ShellProbe: the state of the wait for a login shell's prompt, where the program types the line
// that starts the session's shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TargetFramework/Targets/Unix/LoginPrompt.h"
#include "TargetFramework/Targets/Unix/TypedEcho.h"

namespace Qorva {

// After a login's session began, the host may still ask something before its shell reads
// commands (a start file's "Press Enter", a forced command's menu): what it prints goes to the
// user until the shell answers the line the program types where its shell's prompt waits
// (Waiting) - the line that starts the session's shell, so that a login adds no line of its own
// to the user's history. Its answers are words the typed line splits ("qorva""shell"), so the
// terminal's echo of the line never reads as one.
// The user sees the host's lines as they end, drawn as the terminal would show them (a line
// editor's carriage returns, backspaces and blanks never reach the console); the unfinished last
// line only once the host waits there (ShowWaiting). Nothing of the program's line reaches the
// user, whenever and however it comes back: its echo (drawn by a line editor, late after a
// silent start, after a prompt drawn again), the answer, or a line that quotes it (a shell's
// complaint about its words); every other line is shown.
class ShellProbe
{
public:
    // `line`: what is typed, its line end included; `answers`: the words the shell prints for it,
    // each followed by the rest of its line.
    ShellProbe(std::string line, std::vector<std::string> answers, LoginNames names = {});

    // The line to type, line end included.
    std::string const& Line() const { return _program.Line(); }
    ProgramLine const& Program() const { return _program; }
    // What the host waits at (ReadHostWait): the program types only at a prompt.
    HostWait Waiting() const;
    // The line was typed at the unfinished last line (its prompt).
    void Sent();
    // The user typed a line at the unfinished last line: what the host draws after it on that
    // line (a shell's prompt after a password read without echo) is judged alone. Where the line
    // was empty at a drawn line that may be a prompt (not a question, not nothing drawn) and the
    // host ends the line and draws the same line again, the user marked it as the shell's prompt.
    void UserTyped(bool emptyLine);
    // The line the user marked, where the line was typed there for the mark alone.
    std::optional<std::string> const& TypedAtMark() const { return _typedAtMark; }
    // The host's next read: what of it is to be shown now (the caller escapes it).
    std::string Next(std::string_view piece);
    // The host waits at its unfinished last line: what of it is still to be shown, none where it
    // is the program's or, unless `promptToo`, a shell's prompt.
    std::string ShowWaiting(bool promptToo);
    // Nothing more will come: what is still to be shown of the host's own.
    std::string Rest();
    bool Answered() const { return _answered; }
    // Once answered: which of the answers came (its index), and what followed it up to its
    // line's end.
    size_t Answer() const { return _answer; }
    std::string const& RestOfAnswerLine() const { return _restOfLine; }
    // The unfinished last line as the host printed it (where it waits), shown or not.
    std::string const& PendingLine() const { return _current; }
    // The shell dropped the line without an answer: lines of the host's own followed its echo
    // (the shell's complaint), and a prompt waits again. The caller judges once the host is
    // quiet: at once where the line was typed at a prompt (TypedAtPrompt), after a longer quiet
    // where a shell that started late printed its start files' lines after the terminal's echo.
    bool DroppedAtPrompt() const;
    bool TypedAtPrompt() const { return _sent && _typedAtPrompt; }

private:
    enum class LineKind
    {
        Hosts,
        // The line's echo, however drawn.
        Echo,
        // An answer, a complaint quoting the line.
        Programs,
    };
    LineKind Kind(std::string_view line) const;
    // The unfinished last line since the user's last line went in.
    std::string_view Pending() const;
    // Takes `text` into the lines; what is to be shown of the lines it ends.
    std::string Take(std::string_view text);
    // What is shown of `line` (ended or not) past the first `shown` bytes.
    static std::string Shown(std::string_view line, size_t shown);
    bool FindAnswer();

    ProgramLine _program;
    LoginNames _names;
    // The prompt the line was typed at, which a line editor may draw again.
    std::string _prompt;
    bool _typedAtPrompt = false;
    // Everything since the line was first typed (its tail), where an answer is looked for.
    std::string _since;
    // The unfinished last line, and how much of it was shown.
    std::string _current;
    size_t _currentShown = 0;
    // The last line of the host's own that ended with something drawn on it.
    std::string _lastLine;
    // Where in the unfinished last line the user's last line went in.
    size_t _typedAt = 0;
    // The line the user typed an empty line at, and the lines ended since.
    std::optional<std::string> _enterAt;
    size_t _linesSinceEnter = 0;
    std::optional<std::string> _typedAtMark;
    // The line came back (its echo, or a line quoting it) since it was last typed, and the host's
    // own lines after that; the last line was its echo, which goes on.
    bool _echoed = false;
    bool _echoUnderWay = false;
    size_t _hostLines = 0;
    // A line shown in part (a prompt) went on with the program's line: the next line shown
    // starts on a line of its own.
    bool _lineOpen = false;
    std::string _restOfLine;
    size_t _answer = 0;
    bool _sent = false;
    bool _answered = false;
};

} // namespace Qorva
