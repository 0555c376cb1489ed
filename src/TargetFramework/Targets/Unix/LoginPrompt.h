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

// A shell's prompt as shells print it: the line, without trailing blanks and carriage returns,
// ends in "$", "#", "%" or ">". A host's question ("Press Enter to continue", "Choice: ") does not.
bool IsShellPromptForm(std::string_view line);

// A host's question as hosts print it ("Verification code: ", "Continue? "): the line, without
// trailing blanks and carriage returns, ends in a colon or a question mark.
bool IsHostQuestionForm(std::string_view line);

// The last line the host itself printed in `text`, as a terminal shows it (what follows the
// line's last carriage return), its blanks trimmed and cut at HostLineBytes (a cut marked by
// "..."); the caller escapes it. The program's own lines and answers, echoed or printed (each
// carries one of its words: its answers' "qorvashell" and "qorvalogin", split as "qorva""" where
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

// After an attended login's session began, the host may still ask something before its shell
// reads commands (a start file's "Press Enter", a forced command's menu): what it prints goes to
// the user until the shell answers a probe line, typed only where a shell seems to wait. The
// probe's answer is a word the typed line splits ("qorva""login"), so the terminal's echo of the
// line never reads as it; that echo and the answer are held back from the user. The line starts
// with a blank, which keeps it out of the history of mksh, of bash with HISTCONTROL ignorespace
// (or ignoreboth) and of zsh with HIST_IGNORE_SPACE; ksh93, tcsh and the others keep every line
// they read, this one too.
class ShellProbe
{
public:
    explicit ShellProbe(std::string const& token);

    // The line to type, line end included.
    std::string const& Line() const { return _line; }
    // The line was typed: what follows is held back while it can be its echo or its answer.
    void Sent();
    // The host's bytes of the next read that are to be shown (the caller escapes them).
    std::string Next(std::string_view piece);
    // Bytes still held back, released: nothing more will come to tell what they are.
    std::string Rest();
    bool Answered() const { return _answered; }
    // The unfinished last line shown so far (where the host waits), at most a line's worth.
    std::string const& PendingLine() const { return _pending; }

private:
    std::string Release(std::string text);

    std::string _line;
    std::string _echo;
    std::string _answer;
    std::string _held;
    std::string _pending;
    bool _holding = false;
    bool _answered = false;
};

} // namespace Qorva
