// TypedEcho: the lines typed into a login - the program's own and the user's - told apart from
// the host's own words wherever a terminal echoes or a shell quotes them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "TargetFramework/Targets/Unix/LoginPrompt.h"

namespace Qorva {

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

// The last line the host itself printed in `text`, as a terminal shows it (what follows the
// line's last carriage return), its blanks trimmed and cut at HostLineBytes (a cut marked by
// "..."); the caller escapes it. The echoes, answers and quotes of the program's `typed` lines
// and a shell's prompt that waits at the end are left out, as is ssh's own notice that the
// connection closed: they say nothing of the host. Empty when no line is left.
constexpr size_t HostLineBytes = 160;
// A sequence the console drops (a colour, bracketed paste, a title) is dropped from it too.
std::string HostLastLine(std::string_view text, std::vector<ProgramLine> const& typed = {},
                         LoginNames const& names = {});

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
