#include "TargetFramework/Targets/Unix/LoginPrompt.h"

#include <algorithm>

#include "Core/Encoding/Utf8Check.h"

namespace Qorva {

namespace {

// The length of the control sequence `text` starts with (its ESC first): 0 where a read cut it.
// A sequence that breaks off ends before the byte that broke it. A string sequence (a window's
// title: ESC ] ... BEL) runs to its terminator.
size_t ControlSequenceLength(std::string_view text)
{
    if (text.size() < 2)
        return 0;
    if (text[1] == ']') {
        for (size_t i = 2; i < text.size(); ++i) {
            unsigned char const c = static_cast<unsigned char>(text[i]);
            if (c == 0x07)
                return i + 1;
            if (c == 0x1b) {
                if (i + 1 == text.size())
                    return 0;
                return text[i + 1] == '\\' ? i + 2 : i;
            }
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
        if (c < ' ' || c > '?')
            return i;
    }
    return 0;
}

// A sequence that changes nothing the user reads: a colour, bracketed paste switched on or off,
// a window's title or the folder a terminal is told of.
bool ChangesNothingShown(std::string_view sequence)
{
    if (sequence.size() >= 3 && sequence[1] == '[' && sequence.back() == 'm')
        return sequence.substr(2, sequence.size() - 3).find_first_not_of("0123456789;:") == std::string_view::npos;
    if (sequence == "\x1b[?2004h" || sequence == "\x1b[?2004l")
        return true;
    if (sequence.size() >= 4 && sequence[1] == ']') {
        std::string_view const body = sequence.substr(2);
        return body.starts_with("0;") || body.starts_with("1;") || body.starts_with("2;") || body.starts_with("7;");
    }
    return false;
}

// `text` without the sequences that change nothing the user reads.
std::string WithoutUnshownSequences(std::string_view text)
{
    std::string kept;
    for (size_t i = 0; i < text.size();) {
        size_t const length = text[i] == '\x1b' ? ControlSequenceLength(text.substr(i)) : 0;
        if (length > 0 && ChangesNothingShown(text.substr(i, length))) {
            i += length;
            continue;
        }
        kept += text[i++];
    }
    return kept;
}

std::string Lowered(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `word` stands in `lower` as a word of its own.
bool HasWord(std::string_view lower, std::string_view word)
{
    for (size_t at = lower.find(word); at != std::string_view::npos; at = lower.find(word, at + 1)) {
        size_t const end = at + word.size();
        if ((at == 0 || !IsLetter(lower[at - 1])) && (end == lower.size() || !IsLetter(lower[end])))
            return true;
    }
    return false;
}

bool IsNameByte(char c)
{
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

// "[1-3]", "(1/2/3)", "[y/N]", "(yes/no)", "[dev|prod]", "[1,2]": a bracketed choice. A choice's
// numbers are short ("(2024-12-17)" is a date) and its words too ("(feature/login)" is a branch).
bool OffersChoice(std::string_view text)
{
    for (size_t open = text.find_first_of("[("); open != std::string_view::npos;
         open = text.find_first_of("[(", open + 1)) {
        char const close = text[open] == '[' ? ']' : ')';
        size_t const end = text.find(close, open);
        if (end == std::string_view::npos)
            return false;
        std::string_view const inside = text.substr(open + 1, end - open - 1);
        if (inside.find('|') != std::string_view::npos)
            return true;
        bool shortNumbers = true;
        size_t digits = 0;
        for (char c : inside) {
            digits = c >= '0' && c <= '9' ? digits + 1 : 0;
            shortNumbers = shortNumbers && digits <= 2;
        }
        if (shortNumbers && inside.size() >= 3 &&
            inside.find_first_not_of("0123456789-/,| ") == std::string_view::npos &&
            inside.find_first_of("-/,|") != std::string_view::npos)
            return true;
        // Short words between slashes.
        size_t words = 0;
        size_t length = 0;
        bool shortWords = true;
        for (char c : inside) {
            if (c == '/') {
                shortWords = shortWords && length > 0;
                ++words;
                length = 0;
            } else if (IsLetter(c) || (c >= '0' && c <= '9')) {
                shortWords = shortWords && ++length <= 5;
            } else {
                shortWords = false;
            }
        }
        if (shortWords && words > 0 && length > 0)
            return true;
    }
    return false;
}

// A question mark, a choice, "Press Enter", a secret named, a login asked for, a line that opens
// with a word that asks: a question, whatever ends the line. `text` holds none of the login's own.
bool HoldsAskingSign(std::string_view text)
{
    if (text.find('?') != std::string_view::npos)
        return true;
    std::string const lower = Lowered(text);
    if (lower.find("y/n") != std::string::npos || lower.find("yes/no") != std::string::npos || OffersChoice(lower))
        return true;
    for (std::string_view const words : {"press enter", "press return", "press any key", "hit enter", "hit return"})
        if (lower.find(words) != std::string::npos)
            return true;
    for (std::string_view const word : {"password", "passphrase", "passcode", "pin", "token", "code", "otp", "secret",
                                        "key"})
        if (HasWord(lower, word))
            return true;
    // A login's own question ("lnx01 login: "), not a line that tells of one ("Last login: Thu...").
    for (std::string_view const end : {"login:", "login as:", "user:", "username:", "user name:"})
        if (lower.ends_with(end))
            return true;
    size_t const first = lower.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    size_t end = first;
    while (end < lower.size() && IsLetter(lower[end]))
        ++end;
    // A word of its own ("Select a host"), not a name's start ("select01:~$").
    if (end < lower.size() && lower[end] != ' ')
        return false;
    std::string_view const opening = std::string_view(lower).substr(first, end - first);
    for (std::string_view const word :
         {"enter", "type", "choose", "select", "pick", "please", "press", "hit", "input", "provide", "confirm",
          "continue", "proceed", "answer", "specify", "which", "what", "where", "who", "whom", "whose", "when", "why",
          "how", "do", "does", "did", "is", "are", "can", "could", "should", "would", "will", "shall", "may"})
        if (opening == word)
            return true;
    return false;
}

// Stands in the line for what showed the login.
constexpr char LoginsOwn = '\x01';

// `shown` with the login's own read out of it - its names, a "user@name", a path - each left as
// one LoginsOwn byte; `showsLogin` says whether any was.
std::string ReadOutLoginsOwn(std::string_view shown, LoginNames const& names, bool& showsLogin)
{
    std::string text(shown);
    std::string lower = Lowered(text);
    auto const replace = [&](size_t at, size_t length) {
        text.replace(at, length, 1, LoginsOwn);
        lower.replace(at, length, 1, LoginsOwn);
        showsLogin = true;
    };
    // "user@name": a mail address in a question says the login as well as a prompt does.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        auto const part = [](char c) { return IsNameByte(c) || c == '.' || c == '-'; };
        size_t start = at;
        while (start > 0 && part(text[start - 1]))
            --start;
        size_t end = at + 1;
        while (end < text.size() && part(text[end]))
            ++end;
        if (start < at && end > at + 1) {
            replace(start, end - start);
            at = start;
        }
    }
    for (std::string const& name : names.Names())
        for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
            size_t const end = at + name.size();
            if ((at == 0 || !IsNameByte(lower[at - 1])) && (end == lower.size() || !IsNameByte(lower[end])))
                replace(at, name.size());
        }
    // A path: "~", "~/src", "~user", "/var/log" after a blank, a colon or a bracket; a bare "/"
    // after a colon ("root@lnx01:/# ").
    auto const ends = [](char c) { return c == ' ' || c == ']' || c == ')' || c == ':' || c == '$' || c == '#' ||
                                          c == '%' || c == '>' || c == '"' || c == '\''; };
    for (size_t at = 0; at < text.size(); ++at) {
        char const c = text[at];
        char const before = at == 0 ? ' ' : text[at - 1];
        bool const boundary = before == ' ' || before == ':' || before == '[' || before == '(' || before == LoginsOwn;
        if (!boundary || (c != '~' && c != '/'))
            continue;
        char const after = at + 1 < text.size() ? text[at + 1] : ' ';
        bool const path = c == '~' ? (ends(after) || after == '/' || IsNameByte(after))
                                   : (IsNameByte(after) || after == '.' || (before == ':' && ends(after)));
        if (!path)
            continue;
        size_t end = at + 1;
        while (end < text.size() && !ends(text[end]))
            ++end;
        replace(at, end - at);
    }
    return text;
}

// A theme's mark: an arrow, a chevron, a lambda, a box's line, a powerline glyph (the private
// use area a patched font draws them in).
size_t ThemeMarkLength(std::string_view text)
{
    for (std::string_view const mark : {"\u276F", "\u279C", "\u2192", "\u25B6", "\u03BB", "\u00BB", "\u203A", "\u2717",
                                        "\u2718", "\u2714"})
        if (text.starts_with(mark))
            return mark.size();
    if (text.size() < 3)
        return 0;
    unsigned char const lead = static_cast<unsigned char>(text[0]);
    unsigned char const second = static_cast<unsigned char>(text[1]);
    // U+2500..U+257F, U+E000..U+F8FF.
    if (lead == 0xE2 && (second == 0x94 || second == 0x95))
        return 3;
    if ((lead == 0xEE || lead == 0xEF) && (lead == 0xEE || second <= 0xA3))
        return 3;
    return 0;
}

// zsh's line editor draws each prompt after a carriage return (PROMPT_CR), mostly after a mark of
// an unended line and a row of blanks (PROMPT_SP); a read's question stands as it was printed.
bool DrawnAfterCarriageReturn(std::string_view line)
{
    size_t const at = line.find('\r');
    return at != std::string_view::npos && !DrawnBeforeCursor(line.substr(at + 1)).empty();
}

// "$", "#", "%" alone, "bash-5.2$", zsh's "vm%": what a shell draws with no prompt set, once the
// theme's marks around it and blanks are taken off. A name before "%" or "#" is zsh's "%m%#" only
// where zsh's line editor drew it (`zshDrawn`): "choice#" printed by a read is a question's.
bool IsDefaultForm(std::string_view text, bool zshDrawn, bool& themed)
{
    std::string core;
    for (size_t at = 0; at < text.size();) {
        size_t const mark = ThemeMarkLength(text.substr(at));
        if (mark > 0) {
            themed = true;
            core += ' ';
            at += mark;
        } else {
            core += text[at++];
        }
    }
    size_t const first = core.find_first_not_of(' ');
    if (first == std::string::npos)
        return themed;
    std::string_view body = std::string_view(core).substr(first, core.find_last_not_of(' ') + 1 - first);
    char const mark = body.back();
    if (mark != '$' && mark != '#' && mark != '%')
        return false;
    body.remove_suffix(1);
    if (body.empty())
        return true;
    // "bash-5.2$", "sh-4.4#".
    size_t const dash = body.find('-');
    if (dash != std::string_view::npos && dash > 0 &&
        std::all_of(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(dash), IsLetter) &&
        body.substr(dash + 1).find_first_not_of("0123456789.") == std::string_view::npos && dash + 1 < body.size())
        return true;
    // zsh's "%m%#": the host's first name right before the mark.
    return zshDrawn && mark != '$' && IsNameByte(body.front()) &&
           std::all_of(body.begin(), body.end(), [](char c) { return IsNameByte(c) || c == '-' || c == '.'; });
}

enum class LineForm
{
    Prompt,
    Question,
    Either,
};

LineForm ReadLineForm(std::string_view line, LoginNames const& names)
{
    // A line editor sets its terminal up after the prompt (zsh's "\x1B[?2004h"), redraws it after
    // carriage returns (ksh93 with COLUMNS: "# \r\r#", blanks to the width, as many backspaces)
    // and may draw a right prompt after the cursor: what counts is what stands before the cursor.
    std::string const shown = DrawnBeforeCursor(line);
    bool showsLogin = false;
    std::string const rest = ReadOutLoginsOwn(shown, names, showsLogin);
    if (HoldsAskingSign(rest))
        return LineForm::Question;
    bool themed = false;
    if (showsLogin || IsDefaultForm(rest, DrawnAfterCarriageReturn(line), themed))
        return LineForm::Prompt;
    return !shown.empty() && shown.back() == ':' ? LineForm::Question : LineForm::Either;
}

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

std::string DrawnBeforeCursor(std::string_view line)
{
    // A carriage return at the end is a line end a read cut.
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::string shown = DrawLine(line).beforeCursor;
    size_t const last = shown.find_last_not_of(" \t");
    shown.resize(last == std::string::npos ? 0 : last + 1);
    return shown;
}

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

LoginNames::LoginNames(std::vector<std::string> const& users, std::vector<std::string> const& hosts)
{
    auto const add = [this](std::string name) {
        // A letter or two is as likely any word's part.
        if (name.size() >= 2 && std::find(_names.begin(), _names.end(), name) == _names.end())
            _names.push_back(std::move(name));
    };
    for (std::string const& user : users)
        add(Lowered(user));
    for (std::string const& host : hosts) {
        std::string const name = Lowered(host);
        add(name);
        // An address has no short form: "127" names nothing.
        bool const address = name.find(':') != std::string::npos ||
                             name.find_first_not_of("0123456789.") == std::string::npos;
        size_t const dot = name.find('.');
        if (!address && dot != std::string::npos)
            add(name.substr(0, dot));
    }
    std::stable_sort(_names.begin(), _names.end(),
                     [](std::string const& a, std::string const& b) { return a.size() > b.size(); });
}

bool IsHostQuestionForm(std::string_view line, LoginNames const& names)
{
    return ReadLineForm(line, names) == LineForm::Question;
}

bool IsShellPromptForm(std::string_view line, LoginNames const& names)
{
    return !DrawnBeforeCursor(line).empty() && ReadLineForm(line, names) == LineForm::Prompt;
}

HostWait ReadHostWait(std::string_view pending, std::string_view lastLine, LoginNames const& names,
                      std::optional<std::string_view> markedPrompt)
{
    std::string const shown = DrawnBeforeCursor(pending);
    if (shown.empty()) {
        size_t const end = lastLine.find_last_not_of("\r\n");
        lastLine = end == std::string_view::npos ? std::string_view() : lastLine.substr(0, end + 1);
        if (IsHostQuestionForm(lastLine, names))
            return HostWait::Question;
        return markedPrompt && markedPrompt->empty() ? HostWait::Prompt : HostWait::Nothing;
    }
    switch (ReadLineForm(pending, names)) {
    case LineForm::Question: return HostWait::Question;
    case LineForm::Prompt: return HostWait::Prompt;
    case LineForm::Either: break;
    }
    return markedPrompt && shown == *markedPrompt ? HostWait::Prompt : HostWait::Unknown;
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
                _atLineStart = false;
            }
            continue;
        }
        if (c == '\r') {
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

ShellProbe::ShellProbe(std::string line, std::vector<std::string> answers, LoginNames names)
    : _program(std::move(line), std::move(answers)), _names(std::move(names))
{
}

HostWait ShellProbe::Waiting() const
{
    // A shell without a prompt may draw nothing at all for an empty line (bash on a dumb
    // terminal): the line the user marked stays marked until the host draws something.
    std::optional<std::string_view> marked;
    if (_enterAt && (_enterAt->empty() ? !_drawnSinceEnter : _linesSinceEnter > 0))
        marked = *_enterAt;
    return ReadHostWait(std::string_view(_current).substr(std::min(_typedAt, _current.size())), _lastLine, _names,
                        marked);
}

void ShellProbe::Sent()
{
    _typedAtPrompt = Waiting() == HostWait::Prompt;
    _sent = true;
    _prompt = _current;
    _echoed = false;
    _echoUnderWay = false;
    _hostLines = 0;
}

void ShellProbe::UserTyped(bool emptyLine)
{
    // A question drawn again is asked again: never a prompt for that. A line that may be one is
    // the user's to mark.
    HostWait const waiting = Waiting();
    _enterAt.reset();
    if (emptyLine && (waiting == HostWait::Unknown || waiting == HostWait::Nothing))
        _enterAt = DrawnBeforeCursor(std::string_view(_current).substr(std::min(_typedAt, _current.size())));
    _linesSinceEnter = 0;
    _drawnSinceEnter = false;
    _typedAt = _current.size();
}

ShellProbe::LineKind ShellProbe::Kind(std::string_view line) const
{
    if (!_sent)
        return LineKind::Hosts;
    if (_program.Answers(line))
        return LineKind::Programs;
    if (_program.Echoes(line, _prompt, _echoUnderWay))
        return LineKind::Echo;
    return _program.Quotes(line) ? LineKind::Programs : LineKind::Hosts;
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
        if (lineFeed != std::string_view::npos) {
            _echoUnderWay = kind == LineKind::Echo && !_program.EchoEnds(_current);
            ++_linesSinceEnter;
            if (kind == LineKind::Hosts && !DrawnBeforeCursor(_current.substr(0, _current.size() - 1)).empty()) {
                _lastLine = _current;
                _drawnSinceEnter = true;
            }
        }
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
            _typedAt = 0;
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
    std::vector<std::string> const& answers = _program.AnswerWords();
    for (size_t i = 0; i < answers.size(); ++i) {
        size_t const at = _since.find(answers[i]);
        if (at == std::string::npos || _since.find('\n', at) == std::string::npos || at >= first)
            continue;
        first = at;
        _answer = i;
    }
    if (first == std::string::npos)
        return false;
    size_t const from = first + answers[_answer].size();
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
    size_t const at = _since.find(_program.AnswerWords()[_answer]);
    std::string const shown = at > pieceStart ? Take(piece.substr(0, at - pieceStart)) : std::string();
    _current.clear();
    _currentShown = 0;
    return shown;
}

std::string ShellProbe::ShowWaiting(bool promptToo)
{
    if (_answered || _currentShown >= _current.size() || Kind(_current) != LineKind::Hosts ||
        (!promptToo && Waiting() == HostWait::Prompt))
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

bool ShellProbe::DroppedAtPrompt() const
{
    return _sent && !_answered && _hostLines > 0 && Waiting() == HostWait::Prompt && Kind(_current) != LineKind::Programs;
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
