#include "TargetFramework/Targets/Unix/TypedEcho.h"

#include "TargetFramework/Targets/Unix/LoginPrompt.h"
#include "TargetFramework/Targets/Unix/TerminalDrawing.h"

namespace Qorva {

namespace {

// The names the program's lines give their variables and answers: a piece of the line that
// holds none is shell syntax any host's text may hold.
bool HoldsProgramsName(std::string_view piece)
{
    for (std::string_view const name : {"ostiv", "POSIX", "OSIXLY", "dis_f", "_functions", "qorva", "ZSH_V"})
        if (piece.find(name) != std::string_view::npos)
            return true;
    return false;
}

} // namespace

EchoDivergence FindEchoDivergence(std::string_view text, std::string_view typed, std::string_view prompt)
{
    // The prompt, drawn again, may lead the line's first piece.
    std::string const drawn = std::string(prompt) + std::string(typed);
    auto const printable = [](char c) {
        unsigned char const byte = static_cast<unsigned char>(c);
        return byte >= ' ' && byte != 0x7F;
    };
    size_t bytes = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\x1b') {
            size_t const length = ControlSequenceLength(text.substr(i));
            if (length == 0)
                return {std::string::npos, false, bytes};
            i += length;
            continue;
        }
        if (!printable(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && printable(text[end]))
            ++end;
        // A line editor marks a line it scrolled with "<", ">" or "*" at an edge, and pads what
        // it draws over with blanks.
        std::string_view run = text.substr(i, end - i);
        size_t const first = run.find_first_not_of(" <>*");
        run = first == std::string_view::npos ? std::string_view() : run.substr(first);
        run = run.substr(0, run.find_last_not_of(" <>*") + 1);
        if (!run.empty() && drawn.find(run) == std::string::npos)
            return {i, end == text.size(), 0};
        bytes += run.size();
        i = end;
    }
    return {std::string::npos, false, bytes};
}

ProgramLine::ProgramLine(std::string line, std::vector<std::string> answers)
    : _line(std::move(line)), _answers(std::move(answers))
{
    _typed = _line.substr(0, _line.find_last_not_of("\r\n") + 1);
    for (size_t at = 0; at + PieceBytes <= _typed.size(); ++at) {
        std::string piece = _typed.substr(at, PieceBytes);
        if (piece.find_first_of("=\"'$;{}`|") != std::string::npos && HoldsProgramsName(piece))
            _pieces.insert(std::move(piece));
    }
}

bool ProgramLine::Answers(std::string_view line) const
{
    for (std::string const& answer : _answers)
        if (line.find(answer) != std::string_view::npos)
            return true;
    return false;
}

bool ProgramLine::Quotes(std::string_view line) const
{
    if (Answers(line))
        return true;
    for (size_t at = 0; at + PieceBytes <= line.size(); ++at)
        if (_pieces.count(std::string(line.substr(at, PieceBytes))) > 0)
            return true;
    return false;
}

bool ProgramLine::Echoes(std::string_view line, std::string_view prompt, bool echoUnderWay) const
{
    // Fewer bytes than a piece are as likely a host's word ("ready") as a part of the line.
    EchoDivergence const echo = FindEchoDivergence(line, _typed, prompt);
    return echo.at == std::string::npos && echo.drawn > 0 && (echoUnderWay || echo.drawn >= PieceBytes);
}

bool ProgramLine::EchoEnds(std::string_view line) const
{
    size_t const end = line.find_last_not_of(" <>*\r\n\b");
    if (end == std::string_view::npos)
        return false;
    size_t start = end;
    while (start > 0 && static_cast<unsigned char>(line[start - 1]) >= ' ' && line[start - 1] != 0x7F)
        --start;
    std::string_view run = line.substr(start, end + 1 - start);
    run.remove_prefix(std::min(run.size(), run.find_first_not_of(" <>*")));
    return !run.empty() && std::string_view(_typed).ends_with(run);
}

std::string HostLastLine(std::string_view text, std::vector<ProgramLine> const& typed, LoginNames const& names)
{
    // A line editor that cannot move the cursor (TERM=dumb) redraws a long line over itself
    // after carriage returns: its last view is what the terminal shows.
    auto const shown = [](std::string_view line) {
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t const carriage = line.rfind('\r');
        if (carriage != std::string_view::npos)
            line.remove_prefix(carriage + 1);
        size_t const first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            return std::string_view();
        return line.substr(first, line.find_last_not_of(" \t") + 1 - first);
    };
    // ssh's own notice as it ends ("Connection to HOST closed.") follows the host's last output,
    // on the line of a prompt that waited.
    size_t const notice = text.rfind("Connection to ");
    if (notice != std::string_view::npos) {
        std::string_view const rest = text.substr(notice);
        size_t const closed = rest.find(" closed.");
        if (closed != std::string_view::npos && rest.find(' ', 14) == closed &&
            rest.find_first_not_of("\r\n", closed + 8) == std::string_view::npos)
            text = text.substr(0, notice);
    }
    // In the order printed: a wrapped echo's rows follow each other.
    std::string last;
    std::vector<bool> echoUnderWay(typed.size(), false);
    while (!text.empty()) {
        size_t const lineFeed = text.find('\n');
        std::string_view const raw = text.substr(0, lineFeed == std::string_view::npos ? text.size() : lineFeed);
        text.remove_prefix(lineFeed == std::string_view::npos ? text.size() : lineFeed + 1);
        bool programs = false;
        for (size_t i = 0; i < typed.size(); ++i) {
            bool const echo = typed[i].Echoes(raw, {}, echoUnderWay[i]);
            echoUnderWay[i] = echo && !typed[i].EchoEnds(raw);
            programs = programs || echo || typed[i].Quotes(raw);
        }
        // As the console shows it: without what it drops (zsh's bracketed paste, colours).
        std::string line(shown(raw));
        line = std::string(shown(WithoutUnshownSequences(line)));
        if (line.empty() || programs || (lineFeed == std::string_view::npos && IsShellPromptForm(raw, names)))
            continue;
        last = std::move(line);
    }
    if (last.size() <= HostLineBytes)
        return std::string(last);
    size_t cut = HostLineBytes;
    while (cut > 0 && (static_cast<unsigned char>(last[cut]) & 0xC0) == 0x80)
        --cut;
    return last.substr(0, cut) + "...";
}

void UserEchoMask::Typed(std::string_view line)
{
    // What the user types while an earlier line's echo is still awaited follows it.
    for (char c : line)
        if (c != '\r')
            _expected += c;
}

std::string UserEchoMask::Next(std::string_view piece)
{
    // Where the host's own bytes begin, should the next byte differ.
    size_t from = 0;
    size_t i = 0;
    while (i < piece.size() && !_expected.empty()) {
        char const c = piece[i];
        if (c == '\x1b') {
            size_t const length = ControlSequenceLength(piece.substr(i));
            // A sequence a read cut is kept whole with what follows.
            if (length == 0)
                break;
            i += length;
            continue;
        }
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c != _expected.front()) {
            _expected.clear();
            i = from;
            break;
        }
        _expected.erase(0, 1);
        from = ++i;
    }
    return std::string(piece.substr(i));
}

} // namespace Qorva
