#include "TargetFramework/Targets/Unix/LoginPrompt.h"

#include <algorithm>

#include "Core/Encoding/Utf8Check.h"

namespace Qorva {

namespace {

// ESC followed by one byte, or a whole CSI sequence: "[", parameter and intermediate bytes, one
// final byte.
bool IsControlSequence(std::string_view text)
{
    if (text.size() == 2 && text[1] != '[')
        return true;
    if (text.size() < 3 || text[1] != '[')
        return false;
    std::string_view const body = text.substr(2, text.size() - 3);
    char const final = text.back();
    return final >= '@' && final <= '~' &&
           std::all_of(body.begin(), body.end(), [](char c) { return c >= ' ' && c <= '?'; });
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

bool IsHostQuestionForm(std::string_view line)
{
    size_t const last = line.find_last_not_of(" \t\r");
    return last != std::string_view::npos && (line[last] == ':' || line[last] == '?');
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
        for (std::string_view word : {"qorvashell", "qorvalogin", "qorva\"\"", "ostiv", "dis_functions"})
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
    // A line editor sets its terminal up after the prompt (zsh's "\x1B[?2004h"): control
    // sequences at the end are no part of it.
    while (true) {
        size_t const last = line.find_last_not_of(" \t\r");
        if (last == std::string_view::npos)
            return false;
        line = line.substr(0, last + 1);
        size_t const escape = line.rfind('\x1b');
        if (escape == std::string_view::npos || !IsControlSequence(line.substr(escape)))
            return std::string_view("$#%>").find(line.back()) != std::string_view::npos;
        line = line.substr(0, escape);
    }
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

ShellProbe::ShellProbe(std::string const& token)
    : _line(" \"\"echo qorva\"\"login " + token + "\n"), _echo(_line.substr(0, _line.size() - 1)),
      _answer("qorvalogin " + token)
{
}

void ShellProbe::Sent()
{
    _holding = true;
    _held.clear();
}

std::string ShellProbe::Next(std::string_view piece)
{
    if (_answered)
        return std::string();
    if (!_holding)
        return Release(std::string(piece));
    _held.append(piece);
    if (_held.find(_answer) != std::string::npos) {
        // What came with it is the probe's own: its echo, the shell's next prompt.
        _answered = true;
        _held.clear();
        return std::string();
    }
    std::string_view rest(_held);
    // The terminal echoes the line as typed, its line end as "\r\n" (or "\n").
    for (std::string_view const end : {std::string_view("\r\n"), std::string_view("\n")}) {
        std::string const echoed = _echo + std::string(end);
        if (echoed.starts_with(rest))
            return std::string();
        if (rest.starts_with(echoed)) {
            rest.remove_prefix(echoed.size());
            break;
        }
    }
    if (_answer.starts_with(rest))
        return std::string();
    // Not the shell's: the probe went to whatever reads the terminal, and what the host prints
    // now is the user's to see.
    std::string const shown(rest);
    _held.clear();
    _holding = false;
    return Release(shown);
}

std::string ShellProbe::Rest()
{
    std::string held;
    held.swap(_held);
    _holding = false;
    return _answered ? std::string() : Release(held);
}

std::string ShellProbe::Release(std::string text)
{
    size_t const lineFeed = text.rfind('\n');
    if (lineFeed != std::string::npos)
        _pending.assign(text, lineFeed + 1);
    else
        _pending += text;
    // A host that never ends its line keeps no more than a line's worth.
    constexpr size_t Kept = 256;
    if (_pending.size() > Kept)
        _pending.erase(0, _pending.size() - Kept);
    return text;
}

} // namespace Qorva
