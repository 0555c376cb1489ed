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

ShellProbe::ShellProbe(std::string line, std::vector<std::string> answers)
    : _line(std::move(line)), _answers(std::move(answers))
{
    if (!_answers.empty()) {
        _answerStart = _answers[0];
        for (std::string const& answer : _answers) {
            size_t same = 0;
            while (same < _answerStart.size() && same < answer.size() && _answerStart[same] == answer[same])
                ++same;
            _answerStart.resize(same);
        }
    }
}

void ShellProbe::Sent()
{
    // What is still held of an earlier typing is its echo, or an answer's start that never ended.
    _sent = true;
    _echoing = true;
    _held.clear();
    _prompt = _pending;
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

bool ShellProbe::MayBeAnswer(std::string_view text) const
{
    size_t const start = text.find_first_not_of('\r');
    if (start == std::string_view::npos || _answerStart.empty())
        return false;
    text.remove_prefix(start);
    return std::string_view(_answerStart).starts_with(text) || text.starts_with(_answerStart);
}

std::string ShellProbe::Next(std::string_view piece)
{
    if (_answered)
        return std::string();
    if (!_sent)
        return Release(std::string(piece));
    // A chatty host grows neither: an answer is a line's worth, an echo a few lines'.
    constexpr size_t SinceKept = 8192;
    constexpr size_t EchoKept = 65536;
    _since.append(piece);
    if (_since.size() > 2 * SinceKept)
        _since.erase(0, _since.size() - SinceKept);
    _held.append(piece);
    if (FindAnswer()) {
        // What came with it is the line's own: its echo, the new shell's prompt. Shown text that
        // led up to it (a shell's complaint) was shown as it came.
        std::string shown = _held.substr(0, _held.find(_answers[_answer]));
        if (_echoing) {
            EchoDivergence const divergence = FindEchoDivergence(shown, _line, _prompt);
            shown.erase(0, std::min(divergence.at, shown.size()));
        }
        _held.clear();
        return shown.empty() ? shown : Release(std::move(shown));
    }
    if (_echoing) {
        EchoDivergence const divergence = FindEchoDivergence(_held, _line, _prompt);
        if (divergence.at == std::string::npos && _held.size() <= EchoKept)
            return std::string();
        if (divergence.open && MayBeAnswer(std::string_view(_held).substr(divergence.at)))
            return std::string();
        // Not the echo: the line went to whatever reads the terminal, and what the host prints
        // now is the user's to see.
        _echoing = false;
        _held.erase(0, std::min(divergence.at, _held.size()));
    }
    // Shown as it comes, but for a last line that may be an answer's start.
    size_t const lineStart = _held.rfind('\n') == std::string::npos ? 0 : _held.rfind('\n') + 1;
    size_t const keep = lineStart < _held.size() && _held.size() - lineStart <= SinceKept &&
                                MayBeAnswer(std::string_view(_held).substr(lineStart))
                            ? lineStart
                            : _held.size();
    std::string shown = _held.substr(0, keep);
    _held.erase(0, keep);
    return Release(std::move(shown));
}

std::string ShellProbe::Rest()
{
    std::string held;
    held.swap(_held);
    _echoing = false;
    return _answered ? std::string() : Release(std::move(held));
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
