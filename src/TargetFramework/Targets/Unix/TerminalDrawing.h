// TerminalDrawing: what a terminal shows of the bytes a host prints - a line as its line
// editor draws it, and the login's text as the operator's console is to show it.
#pragma once

#include <string>
#include <string_view>

namespace Qorva {

// The length of the control sequence `text` starts with (its ESC first): 0 where a read cut it.
// A sequence that breaks off ends before the byte that broke it. A string sequence (a window's
// title: ESC ] ... BEL) runs to its terminator.
size_t ControlSequenceLength(std::string_view text);
// A sequence that changes nothing the user reads: a colour, bracketed paste switched on or off,
// a window's title or the folder a terminal is told of.
bool ChangesNothingShown(std::string_view sequence);
// `text` without the sequences that change nothing the user reads.
std::string WithoutUnshownSequences(std::string_view text);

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

// What a terminal shows of an unfinished line before its cursor, its trailing blanks left out.
std::string DrawnBeforeCursor(std::string_view line);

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

} // namespace Qorva
