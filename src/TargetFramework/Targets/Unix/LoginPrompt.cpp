#include "TargetFramework/Targets/Unix/LoginPrompt.h"

#include <algorithm>

#include "Core/Encoding/Utf8Check.h"

namespace Qorva {

namespace {

// The length of the control sequence `text` starts with (its ESC first): 0 where a read cut it.
// A sequence that breaks off ends before the byte that broke it.
size_t ControlSequenceLength(std::string_view text)
{
    if (text.size() < 2)
        return 0;
    if (text[1] != '[')
        return 2;
    for (size_t i = 2; i < text.size(); ++i) {
        unsigned char const c = static_cast<unsigned char>(text[i]);
        if (c >= '@' && c <= '~')
            return i + 1;
        if (c < ' ' || c > '?')
            return i;
    }
    return 0;
}

// "[y/N]", "(yes/no)": a question that takes a word, whatever ends it.
bool AsksForAChoice(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower.find("y/n") != std::string::npos || lower.find("yes/no") != std::string::npos;
}

// What the terminal shows of an unfinished line before its cursor, trailing blanks left out. A
// carriage return at its end is a line end a read cut.
std::string ShownBeforeCursor(std::string_view line)
{
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::string shown = DrawLine(line).beforeCursor;
    size_t const last = shown.find_last_not_of(" \t");
    shown.resize(last == std::string::npos ? 0 : last + 1);
    return shown;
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
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\x1b') {
            size_t const length = ControlSequenceLength(text.substr(i));
            if (length == 0)
                return {};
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
            return {i, end == text.size()};
        i = end;
    }
    return {};
}

DrawnLine DrawLine(std::string_view line)
{
    std::vector<std::string> cells;
    size_t cursor = 0;
    auto const write = [&](std::string cell) {
        if (cursor >= cells.size())
            cells.resize(cursor + 1, " ");
        cells[cursor++] = std::move(cell);
    };
    size_t i = 0;
    while (i < line.size()) {
        unsigned char const byte = static_cast<unsigned char>(line[i]);
        if (byte == 0x1b) {
            size_t length = ControlSequenceLength(line.substr(i));
            if (length == 0)
                length = line.size() - i;
            std::string_view const sequence = line.substr(i, length);
            i += length;
            if (sequence.size() < 3 || sequence[1] != '[')
                continue;
            std::string_view const body = sequence.substr(2, sequence.size() - 3);
            size_t count = 0;
            bool plain = !body.empty();
            for (char c : body) {
                if (c < '0' || c > '9') {
                    plain = false;
                    break;
                }
                count = std::min<size_t>(count * 10 + static_cast<size_t>(c - '0'), 4096);
            }
            size_t const moves = plain && count > 0 ? count : 1;
            switch (sequence.back()) {
            case 'C': cursor += moves; break;
            case 'D': cursor -= std::min(cursor, moves); break;
            case 'G': cursor = moves - 1; break;
            case 'K':
                if (!plain || count == 0) {
                    if (cursor < cells.size())
                        cells.resize(cursor);
                } else if (count == 1) {
                    for (size_t cell = 0; cell <= cursor && cell < cells.size(); ++cell)
                        cells[cell] = " ";
                } else {
                    cells.clear();
                }
                break;
            case 'P':
                if (cursor < cells.size())
                    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(cursor),
                                cells.begin() + static_cast<std::ptrdiff_t>(std::min(cells.size(), cursor + moves)));
                break;
            case '@':
                if (cursor < cells.size())
                    cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(cursor), moves, " ");
                break;
            default: break;
            }
            continue;
        }
        ++i;
        if (byte == '\r')
            cursor = 0;
        else if (byte == '\b')
            cursor -= cursor > 0 ? 1 : 0;
        else if (byte == '\t')
            cursor = (cursor / 8 + 1) * 8;
        else if (byte >= 0x80 && byte < 0xC0 && cursor > 0 && cursor <= cells.size())
            // A character's continuation joins the cell its lead byte took.
            cells[cursor - 1] += static_cast<char>(byte);
        else if (byte >= ' ' && byte != 0x7F)
            write(std::string(1, static_cast<char>(byte)));
    }
    DrawnLine drawn;
    for (size_t cell = 0; cell < cells.size(); ++cell) {
        drawn.cells += cells[cell];
        if (cell < cursor)
            drawn.beforeCursor += cells[cell];
    }
    // A cursor moved past what was drawn stands after blanks.
    if (cursor > cells.size())
        drawn.beforeCursor.append(cursor - cells.size(), ' ');
    return drawn;
}

bool IsDrawnLine(std::string_view line)
{
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r' || line[i] == '\b')
            return true;
        if (line[i] != '\x1b')
            continue;
        size_t const length = ControlSequenceLength(line.substr(i));
        if (length >= 3 && line[i + 1] == '[' &&
            std::string_view("CDGKP@").find(line[i + length - 1]) != std::string_view::npos)
            return true;
    }
    return false;
}

std::string ShownLine(std::string_view line)
{
    std::string_view rest = line;
    std::string_view end;
    if (!rest.empty() && rest.back() == '\n') {
        size_t const body = rest.find_last_not_of("\r\n");
        size_t const cut = body == std::string_view::npos ? 0 : body + 1;
        end = rest.substr(cut);
        rest = rest.substr(0, cut);
    }
    if (!IsDrawnLine(rest))
        return std::string(line);
    // A line editor's drawing: the line as the terminal shows it, its trailing blanks (drawn
    // over what was there) left out, up to the cursor at least.
    DrawnLine const drawn = DrawLine(rest);
    std::string text = drawn.cells;
    size_t const last = text.find_last_not_of(' ');
    text.resize(last == std::string::npos ? 0 : last + 1);
    if (drawn.beforeCursor.size() > text.size())
        text = drawn.beforeCursor;
    return text + std::string(end);
}

std::string ShownLines(std::string_view text)
{
    std::string shown;
    while (!text.empty()) {
        size_t const lineFeed = text.find('\n');
        size_t const length = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
        shown += ShownLine(text.substr(0, length));
        text.remove_prefix(length);
    }
    return shown;
}

std::string_view PendingPromptLine(std::string_view text)
{
    size_t const lineFeed = text.rfind('\n');
    return lineFeed == std::string_view::npos ? text : text.substr(lineFeed + 1);
}

bool IsLoginPromptForm(std::string_view line)
{
    size_t const last = line.find_last_not_of(" \t\r");
    return last != std::string_view::npos && line[last] == ':';
}

bool IsHostQuestionForm(std::string_view line)
{
    std::string const shown = ShownBeforeCursor(line);
    if (shown.empty())
        return false;
    return std::string_view(":?])").find(shown.back()) != std::string_view::npos || AsksForAChoice(shown);
}

std::string HostLastLine(std::string_view text)
{
    // A line editor that cannot move the cursor (TERM=dumb) redraws a long line over itself
    // after carriage returns: its last view holds the line's end, where the program's word is.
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
    auto const programs = [](std::string_view line) {
        for (std::string_view word : {"qorvashell", "qorva\"\"", "ostiv", "dis_functions"})
            if (line.find(word) != std::string_view::npos)
                return true;
        return false;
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
    bool atEnd = true;
    while (!text.empty()) {
        size_t const lineFeed = text.rfind('\n', text.size() - 1);
        std::string_view const raw = lineFeed == std::string_view::npos ? text : text.substr(lineFeed + 1);
        text = lineFeed == std::string_view::npos ? std::string_view() : text.substr(0, lineFeed);
        bool const unfinished = atEnd;
        atEnd = false;
        std::string_view const line = shown(raw);
        if (line.empty() || programs(line) || (unfinished && IsShellPromptForm(line)))
            continue;
        if (line.size() <= HostLineBytes)
            return std::string(line);
        size_t cut = HostLineBytes;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        return std::string(line.substr(0, cut)) + "...";
    }
    return {};
}

bool IsShellPromptForm(std::string_view line)
{
    // A line editor sets its terminal up after the prompt (zsh's "\x1B[?2004h"), redraws it after
    // carriage returns (ksh93 with COLUMNS: "# \r\r#", blanks to the width, as many backspaces)
    // and may draw a right prompt after the cursor: what counts is what stands before the cursor.
    std::string const shown = ShownBeforeCursor(line);
    return !shown.empty() && std::string_view("$#%>").find(shown.back()) != std::string_view::npos &&
           !AsksForAChoice(shown);
}

std::string LoginEcho::Next(std::string_view piece)
{
    _waiting.append(piece);
    size_t const ready = _waiting.size() - UnfinishedTail(_waiting.data(), _waiting.size());
    _shown.assign(_waiting, 0, ready);
    _waiting.erase(0, ready);
    return EscapeBytes(_shown.data(), _shown.size(), TerminalEscapes);
}

std::string LoginEcho::Rest()
{
    _shown.swap(_waiting);
    _waiting.clear();
    return EscapeBytes(_shown.data(), _shown.size(), TerminalEscapes);
}

ShellProbe::ShellProbe(std::string line, std::vector<std::string> answers)
    : _line(std::move(line)), _answers(std::move(answers))
{
    _typed = _line.substr(0, _line.find_last_not_of("\r\n") + 1);
    // A piece holds some of the line's syntax: a message that names a variable of the line
    // ("read-only variable: POSIXLY_CORRECT") quotes none of it.
    for (size_t at = 0; at + PieceBytes <= _typed.size(); ++at) {
        std::string piece = _typed.substr(at, PieceBytes);
        if (piece.find_first_of("=\"'$;{}`|") != std::string::npos)
            _pieces.insert(std::move(piece));
    }
}

void ShellProbe::Sent()
{
    _sent = true;
    _prompt = _current;
    _echoed = false;
    _hostLines = 0;
}

ShellProbe::LineKind ShellProbe::Kind(std::string_view line) const
{
    if (!_sent)
        return LineKind::Hosts;
    for (std::string_view word : {"qorvashell", "qorva\"\"", "ostiv", "dis_functions"})
        if (line.find(word) != std::string_view::npos)
            return LineKind::Programs;
    if (FindEchoDivergence(line, _typed, _prompt).at == std::string::npos)
        return LineKind::Echo;
    for (size_t at = 0; at + PieceBytes <= line.size(); ++at)
        if (_pieces.count(std::string(line.substr(at, PieceBytes))) > 0)
            return LineKind::Programs;
    return LineKind::Hosts;
}

std::string ShellProbe::Shown(std::string_view line, size_t shown)
{
    return ShownLine(line.substr(std::min(shown, line.size())));
}

std::string ShellProbe::Take(std::string_view text)
{
    // A host that never ends its line is shown in pieces a line editor's drawing is no longer than.
    constexpr size_t LineKept = 65536;
    std::string shown;
    while (!text.empty()) {
        size_t const lineFeed = text.find('\n');
        size_t const length = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
        _current.append(text.substr(0, length));
        text.remove_prefix(length);
        if (lineFeed == std::string_view::npos && _current.size() <= LineKept)
            break;
        LineKind const kind = Kind(_current);
        if (kind == LineKind::Hosts) {
            std::string const line = Shown(_current, _currentShown);
            // A line the user saw begin (a prompt, a question) ended in the program's line.
            if (_lineOpen && _currentShown == 0 && !line.empty())
                shown += "\r\n";
            _lineOpen = false;
            shown += line;
            if (_echoed && lineFeed != std::string_view::npos)
                ++_hostLines;
        } else if (lineFeed != std::string_view::npos) {
            _echoed = true;
            _lineOpen = _lineOpen || _currentShown > 0;
        }
        if (lineFeed != std::string_view::npos) {
            _current.clear();
            _currentShown = 0;
        } else {
            _current.erase(0, _current.size() - LineKept / 2);
            _currentShown = _current.size();
        }
    }
    return shown;
}

bool ShellProbe::FindAnswer()
{
    // The first answer whose line ended: the line end comes in the write of its words.
    size_t first = std::string::npos;
    for (size_t i = 0; i < _answers.size(); ++i) {
        size_t const at = _since.find(_answers[i]);
        if (at == std::string::npos || _since.find('\n', at) == std::string::npos || at >= first)
            continue;
        first = at;
        _answer = i;
    }
    if (first == std::string::npos)
        return false;
    size_t const from = first + _answers[_answer].size();
    _restOfLine = _since.substr(from, _since.find_first_of("\r\n", from) - from);
    _answered = true;
    return true;
}

std::string ShellProbe::Next(std::string_view piece)
{
    if (_answered)
        return std::string();
    if (!_sent)
        return Take(piece);
    // A chatty host grows nothing: an answer is a line's worth.
    constexpr size_t SinceKept = 8192;
    if (_since.size() > 2 * SinceKept)
        _since.erase(0, _since.size() - SinceKept);
    size_t const pieceStart = _since.size();
    _since.append(piece);
    if (!FindAnswer())
        return Take(piece);
    // What led up to the answer in this read (a shell's complaint) is shown as any line; what
    // came with it is the line's own: its echo, the new shell's prompt.
    size_t const at = _since.find(_answers[_answer]);
    std::string const shown = at > pieceStart ? Take(piece.substr(0, at - pieceStart)) : std::string();
    _current.clear();
    _currentShown = 0;
    return shown;
}

std::string ShellProbe::ShowWaiting(bool promptToo)
{
    if (_answered || _currentShown >= _current.size() || Kind(_current) != LineKind::Hosts ||
        (!promptToo && IsShellPromptForm(_current)))
        return std::string();
    std::string shown = Shown(_current, _currentShown);
    if (_lineOpen && _currentShown == 0 && !shown.empty())
        shown.insert(0, "\r\n");
    _lineOpen = false;
    _currentShown = _current.size();
    return shown;
}

std::string ShellProbe::Rest()
{
    std::string shown = ShowWaiting(false);
    _current.clear();
    _currentShown = 0;
    return shown;
}

bool ShellProbe::TypedAtPrompt() const
{
    return _sent && IsShellPromptForm(_prompt);
}

bool ShellProbe::DroppedAtPrompt() const
{
    return _sent && !_answered && _hostLines > 0 && IsShellPromptForm(_current) && Kind(_current) != LineKind::Programs;
}

} // namespace Qorva
