// LoginPrompt: where in what ssh printed during a scripted login an answer may go.
#pragma once

#include <optional>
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

// What a login knows of itself: the users it logs in as and the names it reaches its host by
// (the ssh line's, the one the user configured), each host name with its short form
// ("lnx01.example.com" and "lnx01"; an address has none). A line that shows one of them is the
// login's own, whatever words it holds besides.
class LoginNames
{
public:
    LoginNames() = default;
    LoginNames(std::vector<std::string> const& users, std::vector<std::string> const& hosts);
    // Lower-cased, the longest first.
    std::vector<std::string> const& Names() const { return _names; }

private:
    std::vector<std::string> _names;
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
// form ("$ ", "# ", "% ", "bash-5.2$ ", zsh's "vm% " as its line editor draws it, after a carriage
// return: a read's "choice# " is none) or a theme's marks alone or around one
// ("❯ ", "→ ", a powerline glyph, "└─# "). A line of words that show nothing
// of the login ("host> ", "choice # "), a bare "> " included, is none.
bool IsShellPromptForm(std::string_view line, LoginNames const& names = {});

// What a host that went quiet waits at: its shell's prompt, a question (the program's lines are
// never its answer), nothing drawn on the line (a start file at work, a read without a prompt),
// or a line that may be either, which the program leaves alone as it would a question until the
// user marks it as the prompt.
enum class HostWait
{
    Prompt,
    Question,
    Nothing,
    Unknown,
};
// `pending`: the unfinished last line; `lastLine`: the last line the host ended, which asks where
// the cursor waits below it ("Press Enter to continue" printed with its line end);
// `markedPrompt`: the line (as DrawnBeforeCursor draws it, maybe empty) the host drew again after
// the user typed an empty line there, which the user thereby marked as the shell's prompt.
HostWait ReadHostWait(std::string_view pending, std::string_view lastLine, LoginNames const& names,
                      std::optional<std::string_view> markedPrompt = std::nullopt);

// What a terminal shows of an unfinished line before its cursor, its trailing blanks left out.
std::string DrawnBeforeCursor(std::string_view line);

// The program's own line, typed into a login shell, and the answers it makes a shell print (its
// words with the line's token): which of the host's lines are its echo, its answer or a quote
// of it - the only lines of the host's left unshown. A host's line is never left out for the
// words it holds alone.
class ProgramLine
{
public:
    ProgramLine(std::string line, std::vector<std::string> answers);

    // What is typed, its line end included.
    std::string const& Line() const { return _line; }
    std::vector<std::string> const& AnswerWords() const { return _answers; }
    // `line` holds one of the answers.
    bool Answers(std::string_view line) const;
    // `line` quotes the line: a run of PieceBytes of it that holds its syntax and one of its own
    // names (a shell's complaint about its words).
    bool Quotes(std::string_view line) const;
    // `line` is drawn of the line's own pieces after `prompt` (a line editor's echo, however
    // drawn): more than a few of its bytes, or any where `echoUnderWay` (the line before was its
    // echo and did not reach its end: a wrapped echo's last row may be short).
    bool Echoes(std::string_view line, std::string_view prompt, bool echoUnderWay) const;
    // The echo in `line` reached the typed line's end: what follows is no more of it.
    bool EchoEnds(std::string_view line) const;

private:
    static constexpr size_t PieceBytes = 16;
    std::string _line;
    std::string _typed;
    std::vector<std::string> _answers;
    std::unordered_set<std::string> _pieces;
};

// The last line the host itself printed in `text`, as a terminal shows it (what follows the
// line's last carriage return), its blanks trimmed and cut at HostLineBytes (a cut marked by
// "..."); the caller escapes it. The echoes, answers and quotes of the program's `typed` lines
// and a shell's prompt that waits at the end are left out, as is ssh's own notice that the
// connection closed: they say nothing of the host. Empty when no line is left.
constexpr size_t HostLineBytes = 160;
// A sequence the console drops (a colour, bracketed paste, a title) is dropped from it too.
std::string HostLastLine(std::string_view text, std::vector<ProgramLine> const& typed = {},
                         LoginNames const& names = {});

// What ssh prints during an interactive login - the host's banner, its questions, its motd and
// first prompt - as the operator's terminal is to show it: what a terminal shows of it and no
// more. Colours, bracketed paste and window titles are dropped (they change nothing the user
// reads), a carriage return where the line has nothing yet is dropped and one that would draw
// over a line starts a new one; every other control byte, escape sequence and byte that is not
// UTF-8 is shown as \xNN, line feeds, tabs and line ends kept. A read may cut a sequence or a line
// end; its start waits for the next piece, so the text shown is the same however the reads cut
// it.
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
    std::string Show();
    std::string _waiting;
    std::string _shown;
    bool _atLineStart = true;
};

// Where the first run of printable bytes in `text` begins that no terminal's echo of the line
// `typed` at `prompt` draws: a line editor draws a long line in pieces, after carriage returns
// or backspaces, between control sequences, with a scroll mark or blanks at its edges, but each
// piece is part of the prompt and the line after it. `at` is npos where every run is (or a read cut a
// control sequence at the end); `open` says the run reaches the end of `text`, where a read may
// have cut it.
// `drawn`: the printable bytes of the echo's runs up to `at`.
struct EchoDivergence
{
    size_t at = std::string::npos;
    bool open = false;
    size_t drawn = 0;
};
EchoDivergence FindEchoDivergence(std::string_view text, std::string_view typed, std::string_view prompt);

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
    // was empty at a line that may be a prompt (not a question) and the host ends the line and
    // draws the same line again, the user marked it as the shell's prompt; at a line with nothing
    // drawn, until the host draws something.
    void UserTyped(bool emptyLine);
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
    bool _drawnSinceEnter = false;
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

// The echo of what the user types during a login, kept out of what the program keeps of the host's
// output (the trace, the quote of a failed login): a shell echoes an answer, a start file's
// question its PIN. Each line the user typed is looked for in what the host prints next, byte
// for byte (control sequences and carriage returns between them skipped) up to its line end;
// the first byte that differs ends the look (a question without echo echoes nothing).
class UserEchoMask
{
public:
    // The user typed `line`, its line end included.
    void Typed(std::string_view line);
    // The host's next bytes, the user's echo left out.
    std::string Next(std::string_view piece);

private:
    std::string _expected;
};

} // namespace Qorva
