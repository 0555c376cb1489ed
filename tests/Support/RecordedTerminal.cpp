/*
 * Plays the far side of a remote shell over two pipes: the shell writes commands into one and
 * reads replies from the other, while a player thread works through a list of steps. Bytes read
 * from the command pipe collect in _received, which both the waiting steps and the marker
 * expansion search. Starting a new conversation or asking for the commands first joins the player,
 * so one conversation runs at a time. A wait that brings no bytes for 20 seconds gives up: an
 * awaited command ends the conversation, and a reply goes out with its placeholders unexpanded.
 */
#include "Support/RecordedTerminal.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

#include "Core/Framework/XTrace.h"

namespace Qorva::Test {

RecordedTerminal::RecordedTerminal()
{
    // Close-on-exec keeps programs started by the test from inheriting the ends; a write end left
    // open in a child would hide the end of file from the reader.
    if (pipe2(_commands, O_CLOEXEC) != 0 || pipe2(_replies, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
}

RecordedTerminal::~RecordedTerminal()
{
    // The player uses the descriptors and members, so it must end before they go. Ends already
    // closed are -1 and are skipped below.
    Finish();
    for (int fd : {_commands[0], _commands[1], _replies[0], _replies[1]})
        if (fd >= 0)
            close(fd);
}

void RecordedTerminal::Play(std::vector<PeerStep> steps)
{
    // Assigning to a std::thread that is still joinable terminates the program, so the earlier
    // player is joined first.
    Finish();
    _player = std::thread([this, steps = std::move(steps)]() mutable { Run(std::move(steps)); });
}

void RecordedTerminal::Finish()
{
    if (_player.joinable())
        _player.join();
}

// Does one poll and at most one read, so a caller that needs more calls again. It reports nothing;
// callers compare the size of _received before and after to see whether anything came.
void RecordedTerminal::DrainCommands(bool wait)
{
    if (_commands[0] < 0)
        return;
    pollfd entry{_commands[0], POLLIN, 0};
    if (poll(&entry, 1, wait ? 20000 : 0) <= 0)
        return;
    char buffer[65536];
    ssize_t n = read(_commands[0], buffer, sizeof buffer);
    if (n > 0) {
        std::lock_guard<std::mutex> guard(_mutex);
        _received.append(buffer, static_cast<size_t>(n));
    }
}

std::string RecordedTerminal::Commands()
{
    Finish();
    int flags = _commands[0] >= 0 ? fcntl(_commands[0], F_GETFL) : 0;
    if (_commands[0] >= 0) {
        // The player has ended, so nobody else reads here. Non-blocking mode and a zero timeout
        // let the drains return at once on an empty pipe, and the old flags are put back
        // afterwards.
        fcntl(_commands[0], F_SETFL, flags | O_NONBLOCK);
        DrainCommands(false);
        DrainCommands(false);
        fcntl(_commands[0], F_SETFL, flags);
    }
    std::lock_guard<std::mutex> guard(_mutex);
    return _received;
}

void RecordedTerminal::CloseCommandReader()
{
    Finish();
    close(_commands[0]);
    // With -1, later drains return at once and Commands gives just what was collected before.
    _commands[0] = -1;
}

namespace {

// How a framed command starts as typed: the plain frame, and the frame with the outcome.
constexpr std::string_view TypedBegins[] = {"echo \"<qorva\"\"data ", "ostivB "};
constexpr size_t TokenLength = 16;

void ReplaceAll(std::string& text, std::string const& from, std::string const& to)
{
    // The search goes on after the inserted text, so a replacement that contains the placeholder
    // is not expanded again. The placeholder must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool HasPlaceholder(std::string const& text)
{
    for (char const* name : {"{begin}", "{end}", "{status}", "{error}", "{typed}"})
        if (text.find(name) != std::string::npos)
            return true;
    return false;
}

} // namespace

std::string ExpandMarkers(std::string text, std::string const& token, std::string const& typed)
{
    ReplaceAll(text, "{begin}", "<qorvadata " + token + ">");
    ReplaceAll(text, "{end}", "</qorvadata " + token + ">");
    ReplaceAll(text, "{status}", "<qorvastatus " + token + ">");
    ReplaceAll(text, "{error}", "<qorvaerror " + token + ">");
    // The typed line goes in last, so text such as "{end}" inside a command is echoed as typed
    // instead of becoming a marker.
    ReplaceAll(text, "{typed}", typed);
    return text;
}

std::string RecordedTerminal::ExpandForLastCommand(std::string const& text)
{
    if (!HasPlaceholder(text))
        return text;
    while (true) {
        {
            std::lock_guard<std::mutex> guard(_mutex);
            size_t start = std::string::npos;
            size_t tokenAt = 0;
            // The shell may have used either form of frame, so the later of the two last matches
            // is the latest framed command.
            for (std::string_view const begin : TypedBegins) {
                size_t const found = _received.rfind(begin);
                if (found != std::string::npos && (start == std::string::npos || found > start)) {
                    start = found;
                    tokenAt = found + begin.size();
                }
            }
            // Until the line feed has arrived, the token or the line may be incomplete, so the
            // loop reads on.
            size_t const end = start == std::string::npos ? start : _received.find('\n', start);
            if (end != std::string::npos) {
                std::string const token = _received.substr(tokenAt, TokenLength);
                return ExpandMarkers(text, token, _received.substr(start, end - start));
            }
        }
        size_t before = _received.size();
        DrainCommands(true);
        if (_received.size() == before)
            return text;
    }
}

void RecordedTerminal::Run(std::vector<PeerStep> steps)
{
    // Commands already read (Commands) came before this conversation.
    size_t seenLineFeeds = 0;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        for (char c : _received)
            seenLineFeeds += c == '\n';
    }
    for (PeerStep const& step : steps) {
        switch (step.kind) {
        case PeerStep::Send: {
            std::string const bytes = ExpandForLastCommand(step.bytes);
            size_t done = 0;
            // A write may take only part of the bytes, so it continues from what was accepted; a
            // failure ends the conversation.
            while (done < bytes.size()) {
                ssize_t n = write(_replies[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0)
                    return;
                done += static_cast<size_t>(n);
            }
            break;
        }
        case PeerStep::Pause:
            std::this_thread::sleep_for(step.pause);
            break;
        case PeerStep::AwaitCommand:
            // Each such step needs one line feed more than the last. With 2 received before Play,
            // the first step waits for a total of 3, and passes at once if the third is already
            // there.
            ++seenLineFeeds;
            while (true) {
                {
                    std::lock_guard<std::mutex> guard(_mutex);
                    size_t count = 0;
                    for (char c : _received)
                        count += c == '\n';
                    if (count >= seenLineFeeds)
                        break;
                }
                size_t before = _received.size();
                DrainCommands(true);
                if (_received.size() == before)
                    return;
            }
            break;
        // The shell reads what is still in the pipe and then gets end of file. The -1 keeps the
        // destructor from closing the descriptor again.
        case PeerStep::Close:
            close(_replies[1]);
            _replies[1] = -1;
            break;
        }
    }
}

void SettleLog(CapturingTrace& trace)
{
    static std::atomic<int> counter{0};
    // The number makes each sentinel new, so one from an earlier call cannot end this wait. After
    // 30 seconds the wait ends without an error.
    std::string sentinel = "log settled " + std::to_string(++counter);
    XTrace::Info(string_span(sentinel));
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!trace.Contains(sentinel) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool AnyLineContains(CapturingTrace& trace, std::string const& text)
{
    // Settling first means a missing text was not logged, rather than still being on its way.
    SettleLog(trace);
    return trace.Contains(text);
}

} // namespace Qorva::Test
