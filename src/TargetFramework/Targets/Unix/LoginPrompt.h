// LoginPrompt: where in what ssh printed during a scripted login an answer may go.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Qorva {

// The last line of `text` when nothing follows it - ssh waits there for an answer - else empty:
// a line that ended (a banner, a warning of ssh) asks for nothing.
std::string_view PendingPromptLine(std::string_view text);

// A login prompt as hosts print it: the line, without trailing blanks and carriage returns,
// ends in a colon ("login: ", "login as: ", "user: ").
bool IsLoginPromptForm(std::string_view line);

// One line as a terminal draws it: carriage returns, backspaces and the control sequences that
// move the cursor or erase (a line editor's) applied, others (colours) dropped, each printable
// byte (a UTF-8 character) overwriting a cell. `cells` holds the line, `beforeCursor` what stands
// left of the cursor where the drawing left it (a right prompt stands after it).
struct DrawnLine
{
    std::string cells;
    std::string beforeCursor;
};
DrawnLine DrawLine(std::string_view line);

// Whether `line` holds bytes that draw over what it printed (a carriage return inside it, a
// backspace, a control sequence that moves the cursor or erases): shown as DrawLine draws it.
bool IsDrawnLine(std::string_view line);

// One line (its line end kept) as the console is to show it: as printed, or where it is drawn
// (IsDrawnLine) as DrawLine draws it, its trailing blanks left out; ShownLines: each line of `text`.
std::string ShownLine(std::string_view line);
std::string ShownLines(std::string_view text);

// A shell's prompt as shells print it: the line as the terminal draws it, up to its cursor and
// without trailing blanks, ends in "$", "#", "%" or ">", and asks for no choice. A host's question
// ("Press Enter to continue", "Choice: ", "Continue [y/N] ") is none.
bool IsShellPromptForm(std::string_view line);

// A host's question as hosts print it ("Verification code: ", "Continue? ", "Continue [y/N] ",
// "Proceed (yes/no) "): the line as the terminal draws it, up to its cursor and without trailing
// blanks, ends in a colon, a question mark or a closing bracket, or asks for a choice (y/n).
bool IsHostQuestionForm(std::string_view line);

// The last line the host itself printed in `text`, as a terminal shows it (what follows the
// line's last carriage return), its blanks trimmed and cut at HostLineBytes (a cut marked by
// "..."); the caller escapes it. The program's own lines and answers, echoed or printed (each
// carries one of its words: its answers' "qorvashell", split as "qorva""" where
// typed, its variables' "ostiv", zsh's "dis_functions"), and a shell's prompt that waits
// at the end are left out, as is ssh's own notice that the connection closed: they say nothing
// of the host. Empty when no line is left.
constexpr size_t HostLineBytes = 160;
std::string HostLastLine(std::string_view text);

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

// Where the first run of printable bytes in `text` begins that no terminal's echo of the line
// `typed` at `prompt` draws: a line editor draws a long line in pieces, after carriage returns
// or backspaces, between control sequences, with a scroll mark or blanks at its edges, but each
// piece is part of the prompt and the line after it. `at` is npos where every run is (or a read cut a
// control sequence at the end); `open` says the run reaches the end of `text`, where a read may
// have cut it.
struct EchoDivergence
{
    size_t at = std::string::npos;
    bool open = false;
};
EchoDivergence FindEchoDivergence(std::string_view text, std::string_view typed, std::string_view prompt);

// After an attended login's session began, the host may still ask something before its shell
// reads commands (a start file's "Press Enter", a forced command's menu): what it prints goes to
// the user until the shell answers the line the program types where a shell seems to wait - the
// line that starts the session's shell, so that a login adds no line of its own to the user's
// history. Its answers are words the typed line splits ("qorva""shell"), so the terminal's echo
// of the line never reads as one.
// The user sees the host's lines as they end, drawn as the terminal would show them (a line
// editor's carriage returns, backspaces and blanks never reach the console); the unfinished last
// line only once the host waits there (ShowWaiting). Nothing of the program's line reaches the
// user, whenever and however it comes back: its echo (drawn by a line editor, late after a
// silent start, after a prompt drawn again), the answer, or a line that quotes it (a shell's
// complaint about its words).
class ShellProbe
{
public:
    // `line`: what is typed, its line end included; `answers`: the words the shell prints for it,
    // each followed by the rest of its line.
    ShellProbe(std::string line, std::vector<std::string> answers);

    // The line to type, line end included.
    std::string const& Line() const { return _line; }
    // The line was typed at the unfinished last line (its prompt).
    void Sent();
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
    bool TypedAtPrompt() const;

private:
    enum class LineKind
    {
        Hosts,
        // The line's echo, however drawn.
        Echo,
        // Holds the program's words or a piece of its line: an answer, a complaint quoting it,
        // the echo after another prompt.
        Programs,
    };
    LineKind Kind(std::string_view line) const;
    // Takes `text` into the lines; what is to be shown of the lines it ends.
    std::string Take(std::string_view text);
    // What is shown of `line` (ended or not) past the first `shown` bytes.
    static std::string Shown(std::string_view line, size_t shown);
    bool FindAnswer();

    std::string _line;
    std::string _typed;
    std::vector<std::string> _answers;
    // The runs of PieceBytes of the typed line that hold some of its syntax: a host's line
    // holding one quotes it.
    static constexpr size_t PieceBytes = 16;
    std::unordered_set<std::string> _pieces;
    // The prompt the line was typed at, which a line editor may draw again.
    std::string _prompt;
    // Everything since the line was first typed (its tail), where an answer is looked for.
    std::string _since;
    // The unfinished last line, and how much of it was shown.
    std::string _current;
    size_t _currentShown = 0;
    // The line came back (its echo, or a line quoting it) since it was last typed, and the host's
    // own lines after that.
    bool _echoed = false;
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
