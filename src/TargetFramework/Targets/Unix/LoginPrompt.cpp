#include "TargetFramework/Targets/Unix/LoginPrompt.h"

#include <algorithm>
#include <vector>

#include "TargetFramework/Targets/Unix/TerminalDrawing.h"

namespace Qorva {

namespace {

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

// zsh draws its prompt after the mark of an unended line and blanks to the terminal's width,
// which a carriage return, a blank over the mark and another carriage return take back
// (PROMPT_SP), then its line editor's own carriage return. A read, `vared` or `select` draws its
// question after a carriage return alone, and a progress line that wipes itself with blanks never
// leaves a lone mark before them: a carriage return is no sign of the prompt by itself.
bool DrawnAfterUnendedLineMark(std::string_view line)
{
    std::string const plain = WithoutUnshownSequences(line);
    std::vector<std::string_view> rows;
    for (size_t at = 0;;) {
        size_t const carriage = plain.find('\r', at);
        rows.push_back(
            std::string_view(plain).substr(at, carriage == std::string::npos ? std::string::npos : carriage - at));
        if (carriage == std::string::npos)
            break;
        at = carriage + 1;
    }
    // The mark is a character or a few ("%", "#", a "⏎"); the width at least a narrow terminal's.
    constexpr size_t MarkBytes = 8;
    constexpr size_t Blanks = 8;
    for (size_t i = 0; i + 3 < rows.size(); ++i) {
        std::string_view const row = rows[i];
        size_t const blank = row.find(' ');
        if (blank == 0 || blank == std::string_view::npos || blank > MarkBytes || row.size() - blank < Blanks ||
            row.find_first_not_of(' ', blank) != std::string_view::npos)
            continue;
        if (std::any_of(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(blank),
                        [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7F; }))
            continue;
        std::string_view const wipe = rows[i + 1];
        if (!wipe.empty() && wipe.find_first_not_of(' ') == std::string_view::npos && rows[i + 2].empty())
            return true;
    }
    return false;
}

// "$", "#", "%" alone, "bash-5.2$", a login shell's "-bash-4.2$", zsh's "vm%": what a shell draws
// with no prompt set, once the theme's marks around it and blanks are taken off. A name before
// "%" or "#" that the login does not know is zsh's "%m%#" only where zsh drew `line` as its
// prompt: "choice#" printed by a read is a question's.
bool IsDefaultForm(std::string_view text, std::string_view line, bool& themed)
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
    // "bash-5.2$", "sh-4.4#"; a login shell's name starts with a dash ("-bash-4.2$").
    std::string_view shell = body;
    if (shell.size() > 1 && shell.front() == '-')
        shell.remove_prefix(1);
    size_t const dash = shell.find('-');
    if (dash != std::string_view::npos && dash > 0 &&
        std::all_of(shell.begin(), shell.begin() + static_cast<std::ptrdiff_t>(dash), IsLetter) &&
        shell.substr(dash + 1).find_first_not_of("0123456789.") == std::string_view::npos && dash + 1 < shell.size())
        return true;
    // zsh's "%m%#": the host's first name right before the mark.
    return mark != '$' && IsNameByte(body.front()) &&
           std::all_of(body.begin(), body.end(), [](char c) { return IsNameByte(c) || c == '-' || c == '.'; }) &&
           DrawnAfterUnendedLineMark(line);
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
    if (showsLogin || IsDefaultForm(rest, line, themed))
        return LineForm::Prompt;
    return !shown.empty() && shown.back() == ':' ? LineForm::Question : LineForm::Either;
}

} // namespace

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

LoginNames::LoginNames(std::vector<std::string> const& users, std::vector<std::string> const& hosts,
                       std::vector<std::string> marks)
    : _marks(std::move(marks))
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

bool LoginNames::IsMarked(std::string_view shown) const
{
    return !shown.empty() && std::find(_marks.begin(), _marks.end(), shown) != _marks.end();
}

bool IsHostQuestionForm(std::string_view line, LoginNames const& names)
{
    return ReadLineForm(line, names) == LineForm::Question;
}

bool IsShellPromptForm(std::string_view line, LoginNames const& names)
{
    std::string const shown = DrawnBeforeCursor(line);
    if (shown.empty())
        return false;
    LineForm const form = ReadLineForm(line, names);
    return form == LineForm::Prompt || (form == LineForm::Either && names.IsMarked(shown));
}

HostWait ReadHostWait(std::string_view pending, std::string_view lastLine, LoginNames const& names,
                      std::optional<std::string_view> markedPrompt)
{
    std::string const shown = DrawnBeforeCursor(pending);
    if (shown.empty()) {
        size_t const end = lastLine.find_last_not_of("\r\n");
        lastLine = end == std::string_view::npos ? std::string_view() : lastLine.substr(0, end + 1);
        return IsHostQuestionForm(lastLine, names) ? HostWait::Question : HostWait::Nothing;
    }
    switch (ReadLineForm(pending, names)) {
    case LineForm::Question: return HostWait::Question;
    case LineForm::Prompt: return HostWait::Prompt;
    case LineForm::Either: break;
    }
    return (markedPrompt && shown == *markedPrompt) || names.IsMarked(shown) ? HostWait::Prompt : HostWait::Unknown;
}

} // namespace Qorva
