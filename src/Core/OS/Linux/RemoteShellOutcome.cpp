#include "Core/OS/Linux/RemoteShellOutcome.h"

#include <climits>

namespace Qorva::RemoteShellOutcome {

namespace {

// The status up to the line feed that ends the marker's line: at most 10 digits (a shell gives 0
// to 255, ksh 256 and more for a signal); -1 for anything else.
int ParseStatus(std::string_view text)
{
    long long status = 0;
    int digits = 0;
    for (char const c : text) {
        if (c == '\n')
            return digits > 0 ? static_cast<int>(status) : -1;
        if (c < '0' || c > '9' || ++digits > 10)
            return -1;
        status = status * 10 + (c - '0');
        if (status > INT_MAX)
            return -1;
    }
    return -1;
}

std::string Marker(std::string_view word, std::string_view token)
{
    std::string marker = "<qorva";
    marker.append(word).append(" ").append(token).append(">");
    return marker;
}

} // namespace

std::string Frame(std::string_view token, std::string_view command)
{
    std::string_view const text = FrameText;
    std::string framed;
    framed.reserve(text.size() + 2 * token.size() + command.size());
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '{' && at + 2 < text.size() && text[at + 2] == '}' && text[at + 1] >= '0' &&
            text[at + 1] <= '1') {
            framed.append(text[at + 1] == '1' ? command : token);
            at += 3;
        } else {
            framed += text[at++];
        }
    }
    return framed;
}

bool Read(std::string_view reply, std::string_view token, CommandOutcome& outcome, size_t& outputLength)
{
    // The token is secret, so the first marker of it is ours.
    std::string const statusMarker = Marker("status", token);
    size_t const status = reply.find(statusMarker);
    if (status == std::string_view::npos)
        return false;
    std::string_view const afterMarker = reply.substr(status + statusMarker.size());
    int const value = ParseStatus(afterMarker);
    if (value < 0)
        return false;
    outcome = CommandOutcome();
    outcome.known = true;
    outcome.status = value;
    outputLength = status;
    // Lines between the status and the error marker are a background job's, never the command's.
    std::string_view const rest = afterMarker.substr(afterMarker.find('\n') + 1);
    std::string const errorMarker = Marker("error", token);
    size_t const error = rest.find(errorMarker);
    if (error != std::string_view::npos) {
        std::string_view line = rest.substr(error + errorMarker.size());
        outcome.firstErrorLine = line.substr(0, line.find('\n'));
    } else {
        std::string const lostMarker = Marker("lost", token);
        size_t const lost = rest.find(lostMarker);
        if (lost != std::string_view::npos) {
            std::string_view const line = rest.substr(lost + lostMarker.size());
            outcome.errorLost = true;
            outcome.errorLostWhy = line.substr(0, line.find('\n'));
        }
    }
    return true;
}

} // namespace Qorva::RemoteShellOutcome
