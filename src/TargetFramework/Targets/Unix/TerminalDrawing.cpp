/*
 * Turns terminal output into the text a terminal would leave standing. ControlSequenceLength
 * splits off escape sequences, and everything else here builds on it. DrawLine replays one line
 * into character cells with a cursor, and ShownLine uses that replay just for lines that
 * IsDrawnLine finds to be redrawn. LoginEcho does not replay: it takes output in pieces, holds
 * back what a read may have cut, drops sequences that change nothing shown and puts redraws on
 * lines of their own. Its state runs from piece to piece, so pieces go to Next in the order they
 * were read, and Rest then gives out what is still held.
 */
#include "TargetFramework/Targets/Unix/TerminalDrawing.h"

#include <algorithm>
#include <vector>

#include "Core/Encoding/Utf8Check.h"

namespace Qorva {

// Expects text to start at an escape byte, which it does not check. The result counts that byte; 0
// means the text ends before the sequence does, so a caller must wait for more or take the
// remainder.
size_t ControlSequenceLength(std::string_view text)
{
    if (text.size() < 2)
        return 0;
    if (text[1] == ']') {
        for (size_t i = 2; i < text.size(); ++i) {
            unsigned char const c = static_cast<unsigned char>(text[i]);
            if (c == 0x07)
                return i + 1;
            // An escape as the last byte may be the first half of the two-byte terminator, so the
            // sequence is still unfinished. Followed by anything but a backslash, it starts a new
            // sequence and is not counted.
            if (c == 0x1b) {
                if (i + 1 == text.size())
                    return 0;
                return text[i + 1] == '\\' ? i + 2 : i;
            }
            // A control byte cuts the title short and is left to the caller, so a line end after a
            // broken title still counts.
            if (c < ' ')
                return i;
        }
        return 0;
    }
    if (text[1] != '[')
        return 2;
    for (size_t i = 2; i < text.size(); ++i) {
        unsigned char const c = static_cast<unsigned char>(text[i]);
        if (c >= '@' && c <= '~')
            return i + 1;
        // Neither a parameter nor a final byte: the sequence is broken off here, and this byte is
        // read as ordinary output.
        if (c < ' ' || c > '?')
            return i;
    }
    return 0;
}

bool ChangesNothingShown(std::string_view sequence)
{
    // Only digits and separators make a colour or style. "\x1b[m" passes with an empty body, while
    // "\x1b[>4m" fails at the ">".
    if (sequence.size() >= 3 && sequence[1] == '[' && sequence.back() == 'm')
        return sequence.substr(2, sequence.size() - 3).find_first_not_of("0123456789;:") == std::string_view::npos;
    if (sequence == "\x1b[?2004h" || sequence == "\x1b[?2004l")
        return true;
    if (sequence.size() >= 4 && sequence[1] == ']') {
        // The semicolon is part of the match, so a body starting "10;" is not taken for "1;".
        std::string_view const body = sequence.substr(2);
        return body.starts_with("0;") || body.starts_with("1;") || body.starts_with("2;") || body.starts_with("7;");
    }
    return false;
}

std::string WithoutUnshownSequences(std::string_view text)
{
    std::string kept;
    for (size_t i = 0; i < text.size();) {
        // An unfinished sequence has length 0 and is kept byte by byte.
        size_t const length = text[i] == '\x1b' ? ControlSequenceLength(text.substr(i)) : 0;
        if (length > 0 && ChangesNothingShown(text.substr(i, length))) {
            i += length;
            continue;
        }
        kept += text[i++];
    }
    return kept;
}

std::string DrawnBeforeCursor(std::string_view line)
{
    // A carriage return at the end is a line end a read cut.
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // With the trailing returns still there, the cursor would end at column 0 and nothing would
    // stand before it.
    std::string shown = DrawLine(line).beforeCursor;
    size_t const last = shown.find_last_not_of(" \t");
    shown.resize(last == std::string::npos ? 0 : last + 1);
    return shown;
}

// Each cell holds one character, however many bytes it takes, so cursor moves count characters.
// For "abc\b\bX" the cursor goes from 3 back to 1, X replaces b, and the result is cells "aXc"
// with "aX" before the cursor.
DrawnLine DrawLine(std::string_view line)
{
    std::vector<std::string> cells;
    size_t cursor = 0;
    auto const write = [&](std::string cell) {
        // The cursor may stand past the end after a move or a tab; the gap is filled with blanks
        // only once something is written there.
        if (cursor >= cells.size())
            cells.resize(cursor + 1, " ");
        cells[cursor++] = std::move(cell);
    };
    size_t i = 0;
    while (i < line.size()) {
        unsigned char const byte = static_cast<unsigned char>(line[i]);
        if (byte == 0x1b) {
            size_t length = ControlSequenceLength(line.substr(i));
            // An unfinished sequence swallows the rest of the line, so its parameters are not
            // drawn as text.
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
                // The cap keeps a huge number from overflowing or growing the cells without bound:
                // 60000 counts as 4096.
                count = std::min<size_t>(count * 10 + static_cast<size_t>(c - '0'), 4096);
            }
            // A missing or zero count moves by one, as does a body that is not a plain number.
            size_t const moves = plain && count > 0 ? count : 1;
            switch (sequence.back()) {
            case 'C': cursor += moves; break;
            case 'D': cursor -= std::min(cursor, moves); break;
            // Columns are counted from 1 in the sequence and from 0 here: "\x1b[5G" sets the
            // cursor to 4.
            case 'G': cursor = moves - 1; break;
            // Without a number, or with 0, erases from the cursor to the end; 1 blanks up to and
            // including the cursor's cell; other numbers clear the line. The cursor stays put in
            // each case.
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
            // Deleting pulls the cells on the right leftwards; inserting, below, pushes them
            // right. Past the end there is nothing to shift.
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

// Colours and titles alone do not count, nor do trailing returns, which belong to the line end.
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
    // The line end is set aside and put back unchanged, since its return would otherwise send the
    // cursor to column 0.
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
    // Keeps the blank after a prompt: "$ ls\b\b\x1b[K" leaves "$ " with the cursor at 2, trimming
    // gives "$", and the longer text before the cursor wins.
    if (drawn.beforeCursor.size() > text.size())
        text = drawn.beforeCursor;
    return text + std::string(end);
}

// A last line without a line feed is drawn as it stands, so callers pass whole lines where a later
// piece could still redraw it.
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

std::string LoginEcho::Next(std::string_view piece)
{
    _waiting.append(piece);
    size_t ready = _waiting.size() - UnfinishedTail(_waiting.data(), _waiting.size());
    // Carriage returns before a line feed that may come are a line end.
    while (ready > 0 && _waiting[ready - 1] == '\r')
        --ready;
    // A sequence a read cut waits for its end; one that never ends (no title is this long) is
    // shown as it is.
    constexpr size_t SequenceKept = 512;
    // Steps over whole sequences, so an escape that ends a title is not mistaken for a new start.
    // Bytes already held back are outside the view, and a sequence reaching into them counts as
    // unfinished.
    for (size_t at = _waiting.find('\x1b'); at < ready; at = _waiting.find('\x1b', at)) {
        size_t const length = ControlSequenceLength(std::string_view(_waiting).substr(at, ready - at));
        if (length == 0) {
            if (ready - at <= SequenceKept)
                ready = at;
            break;
        }
        at += length;
    }
    _shown.assign(_waiting, 0, ready);
    _waiting.erase(0, ready);
    return Show();
}

std::string LoginEcho::Rest()
{
    // The swap leaves the previously shown text in _waiting, which must be cleared or it would be
    // shown again.
    _shown.swap(_waiting);
    _waiting.clear();
    return Show();
}

std::string LoginEcho::Show()
{
    std::string kept;
    std::string_view const text(_shown);
    size_t i = 0;
    while (i < text.size()) {
        char const c = text[i];
        if (c == '\x1b') {
            size_t length = ControlSequenceLength(text.substr(i));
            if (length == 0)
                length = text.size() - i;
            std::string_view const sequence = text.substr(i, length);
            i += length;
            if (!ChangesNothingShown(sequence)) {
                kept.append(sequence);
                // A kept sequence counts as text on the line, so a bare return after it still
                // starts a new one.
                _atLineStart = false;
            }
            continue;
        }
        if (c == '\r') {
            // A run of returns counts as one: "\r\r\n" becomes a single line end, and "50%\r60%"
            // becomes "50%" and "60%" on two lines. At a line start a bare return adds nothing,
            // which avoids empty lines.
            size_t const end = text.find_first_not_of('\r', i);
            i = end == std::string_view::npos ? text.size() : end;
            if (i < text.size() && text[i] == '\n') {
                kept += "\r\n";
                ++i;
                _atLineStart = true;
            } else if (!_atLineStart) {
                // What follows would draw over the line: it starts a line of its own.
                kept += "\r\n";
                _atLineStart = true;
            }
            continue;
        }
        kept += c;
        _atLineStart = c == '\n';
        ++i;
    }
    return EscapeBytes(kept.data(), kept.size(), TerminalEscapes);
}

} // namespace Qorva
