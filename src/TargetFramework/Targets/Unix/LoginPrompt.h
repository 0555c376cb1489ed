// LoginPrompt: where in what ssh printed during a scripted login an answer may go.
#pragma once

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

// A shell's prompt as shells print it: the line, without trailing blanks and carriage returns,
// ends in "$", "#", "%" or ">". A host's question ("Press Enter to continue", "Choice: ") does not.
bool IsShellPromptForm(std::string_view line);

// A host's question as hosts print it ("Verification code: ", "Continue? "): the line, without
// trailing blanks and carriage returns, ends in a colon or a question mark.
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
// of the line never reads as one. That echo, however a line editor draws it (a long line scrolled
// over itself after carriage returns, "<" and ">" marks, backspaces, control sequences), and the
// answer are held back from the user; whatever else follows (a question's own words) is shown.
class ShellProbe
{
public:
    // `line`: what is typed, its line end included; `answers`: the words the shell prints for it,
    // each followed by the rest of its line.
    ShellProbe(std::string line, std::vector<std::string> answers);

    // The line to type, line end included.
    std::string const& Line() const { return _line; }
    // The line was typed: what follows is held back while it can be its echo or its answer.
    void Sent();
    // The host's bytes of the next read that are to be shown (the caller escapes them).
    std::string Next(std::string_view piece);
    // Bytes still held back, released: nothing more will come to tell what they are.
    std::string Rest();
    bool Answered() const { return _answered; }
    // Once answered: which of the answers came (its index), and what followed it up to its
    // line's end.
    size_t Answer() const { return _answer; }
    std::string const& RestOfAnswerLine() const { return _restOfLine; }
    // The unfinished last line shown so far (where the host waits), at most a line's worth.
    std::string const& PendingLine() const { return _pending; }

private:
    std::string Release(std::string text);
    bool FindAnswer();
    // Whether `text` (a line's start, its carriage returns skipped) may be the start of an answer.
    bool MayBeAnswer(std::string_view text) const;

    std::string _line;
    std::vector<std::string> _answers;
    // What every answer starts with.
    std::string _answerStart;
    // The prompt the line was typed at, which a line editor may draw again.
    std::string _prompt;
    // Everything since the line was first typed (its tail), where an answer is looked for.
    std::string _since;
    std::string _held;
    std::string _pending;
    std::string _restOfLine;
    size_t _answer = 0;
    bool _sent = false;
    bool _echoing = false;
    bool _answered = false;
};

} // namespace Qorva
