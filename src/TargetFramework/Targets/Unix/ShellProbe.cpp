#include "TargetFramework/Targets/Unix/ShellProbe.h"

#include <algorithm>

#include "TargetFramework/Targets/Unix/TerminalDrawing.h"

namespace Qorva {

ShellProbe::ShellProbe(std::string line, std::vector<std::string> answers, LoginNames names)
    : _program(std::move(line), std::move(answers)), _names(std::move(names))
{
}

HostWait ShellProbe::Waiting() const
{
    std::optional<std::string_view> marked;
    if (_enterAt && _linesSinceEnter > 0)
        marked = *_enterAt;
    return ReadHostWait(Pending(), _lastLine, _names, marked);
}

std::string_view ShellProbe::Pending() const
{
    return std::string_view(_current).substr(std::min(_typedAt, _current.size()));
}

void ShellProbe::Sent()
{
    HostWait const waiting = Waiting();
    _typedAtPrompt = waiting == HostWait::Prompt;
    // Typed there for the user's mark alone: the login keeps the mark for the host's next logins.
    _typedAtMark.reset();
    if (_typedAtPrompt && ReadHostWait(Pending(), _lastLine, _names) != HostWait::Prompt)
        _typedAtMark = DrawnBeforeCursor(Pending());
    _sent = true;
    _prompt = _current;
    _echoed = false;
    _echoUnderWay = false;
    _hostLines = 0;
}

void ShellProbe::UserTyped(bool emptyLine)
{
    // A question drawn again is asked again: never a prompt for that. A drawn line that may be one
    // is the user's to mark; an Enter where nothing is drawn marks nothing (a silent read takes
    // it as well as a shell without a prompt would).
    HostWait const waiting = Waiting();
    _enterAt.reset();
    if (emptyLine && waiting == HostWait::Unknown)
        _enterAt = DrawnBeforeCursor(Pending());
    _linesSinceEnter = 0;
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
            if (kind == LineKind::Hosts && !DrawnBeforeCursor(_current.substr(0, _current.size() - 1)).empty())
                _lastLine = _current;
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

} // namespace Qorva
