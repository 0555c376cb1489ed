#include "Core/OS/Linux/RemoteShell.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <strings.h>
#include <unistd.h>

#include "Core/Buffers/Buffer.h"
#include "Core/Crypto/CryptoRandom.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ErrorFileSweep.h"
#include "Core/OS/Linux/RemoteShellOutcome.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"

namespace Qorva {

namespace {

constexpr int InitialReplySize = 1024;
// The buffer doubles when this little room is left, so each read has a useful size.
constexpr int MinimumFreeSpace = 255;
// How often a wait for a reply looks whether the owner's close began: a close does not wait for
// what the host still owes.
constexpr auto CloseCheckInterval = std::chrono::milliseconds(200);

// Time-outs and writes of the whole framed text share one deadline.
DescriptorIo::Clock::time_point DeadlineIn(int seconds)
{
    return DescriptorIo::Clock::now() + std::chrono::seconds(seconds);
}

// Drops each carriage return that directly precedes a line feed: a terminal that still turns
// line feeds into CR LF (before "stty raw" takes, or on a host where it did not) adds that one.
// Every other carriage return, and every backspace, is a byte the host printed (a process or
// host named with it) and stays. Returns the length that is left.
int DropTerminalLineEnds(char* text, int length)
{
    int kept = 0;
    for (int i = 0; i < length; ++i)
        if (text[i] != '\r' || i + 1 == length || text[i + 1] != '\n')
            text[kept++] = text[i];
    return kept;
}

// The first `marker` in text[from, to) that a line feed follows; -1 when none.
int FindMarkerLine(const char* text, int from, int to, const std::string& marker)
{
    int const length = static_cast<int>(marker.size());
    // No framed command sent yet: nothing can end a reply.
    if (length == 0)
        return -1;
    while (from + length < to) {
        const void* found = memmem(text + from, static_cast<size_t>(to - from), marker.data(), marker.size());
        if (found == nullptr)
            return -1;
        int const position = static_cast<int>(static_cast<const char*>(found) - text);
        if (position + length < to && text[position + length] == '\n')
            return position;
        from = position + 1;
    }
    return -1;
}

} // namespace

// False when the bytes cannot be drawn: a fixed token would let any output end the reply.
bool RemoteShell::DrawToken(std::string& token)
{
    Buffer bytes(RemoteShell::TokenLength / 2);
    if (!DrawRandom(NeverNull<Buffer>(&bytes), 0, RemoteShell::TokenLength / 2))
        return false;
    token.clear();
    for (int i = 0; i < RemoteShell::TokenLength / 2; ++i) {
        token += LowerHexDigit(bytes.GetData()[i], true);
        token += LowerHexDigit(bytes.GetData()[i], false);
    }
    return true;
}

static_assert(std::string_view(RemoteShell::OutcomeSetup).find(ErrorFileSweep::RefusedTag) != std::string_view::npos,
              "the set-up's refusal is read by its tag");

std::string RemoteShell::OutcomeSetupCommand()
{
    std::string setup = OutcomeSetup;
    std::string token;
    std::string const pidName = "/tmp/ostiv.err.$$";
    size_t const name = setup.find(pidName);
    if (name != std::string::npos && DrawToken(token))
        setup.insert(name + pidName.size(), "." + token + ErrorFileSweep::NameSuffix);
    return std::string(ErrorFileSweep::NamespaceProbe) + "; " + setup;
}

RemoteShell::RemoteShell(int writeDescriptor, int readDescriptor, const NeverNull<IRemoteShellOwner>& owner)
    : _writeDescriptor(writeDescriptor), _readDescriptor(readDescriptor), _command(), _reply(), _readPosition(0),
      _endPosition(0), _received(0), _owner(owner)
{
}

int RemoteShell::ErrorCode() const
{
    return _owner->IsDiscoveryComplete() ? ErrorCodeAfterDiscovery : ErrorCodeBeforeDiscovery;
}

bool RemoteShell::CommandCarriesPassword() const
{
    // Privileged commands are "printf '%s\n' '<password>' | sudo -S ...": neither the command
    // nor a reply that may echo it is ever written to the trace.
    return _command.Contains("sudo");
}

char* RemoteShell::ReplyData()
{
    // The reply is a zero-filled FixedString that this class fills in place.
    return const_cast<char*>(_reply.GetPtr());
}

void RemoteShell::StartReply()
{
    _readPosition = 0;
    _endPosition = 0;
    _received = 0;
    _outcome = CommandOutcome();
    _reply.Reallocate(InitialReplySize);
}

bool RemoteShell::FrameWithNewToken(const IString& command)
{
    if (!DrawToken(_token)) {
        RefuseCommand("has no token for a command", command);
        return false;
    }
    _beginMarker = BeginMarker(_token);
    _endMarker = EndMarker(_token);
    FrameCommand(command);
    return true;
}

void RemoteShell::FrameCommand(const IString& command)
{
    // Asked for each command: the owner says it once its shell was prepared for it.
    _framedWithOutcome = _owner->CarriesOutcome();
    if (_framedWithOutcome) {
        _command.Copy(RemoteShellOutcome::Frame(_token, std::string_view(command.GetPtr(), command.GetLength())));
        return;
    }
    String const token(_token);
    _command.Format(FrameFormat, FormatArgs(token, command, token));
}

void RemoteShell::RefuseCommand(const char* reason, const IString& command)
{
    _command.Copy(command);
    _token.clear();
    _beginMarker.clear();
    _endMarker.clear();
    _framedWithOutcome = false;
    StaticString const why(reason);
    if (CommandCarriesPassword())
        XTrace::Error("RemoteShell::SendCommand() {0,s}: cmd=sudo server='{1,s}'",
                      FormatArgs(why, _owner->GetDisplayName()));
    else
        XTrace::Error("RemoteShell::SendCommand() {0,s}: cmd='{1,s}' server='{2,s}'",
                      FormatArgs(why, ShellQuoting::Visible(command), _owner->GetDisplayName()));
}

std::string RemoteShell::CommandForUser() const
{
    if (CommandCarriesPassword())
        return "sudo";
    std::string shown = _plainCommand.substr(0, _plainCommand.find('\n'));
    if (shown.size() > 80)
        shown = shown.substr(0, 77) + "...";
    String const visible = ShellQuoting::Visible(String(shown.c_str()));
    return visible.IsNull() ? std::string() : std::string(visible.GetPtr(), static_cast<size_t>(visible.GetLength()));
}

std::string RemoteShell::CommandOnHost(std::string const& command) const
{
    String const host = ShellQuoting::Visible(_owner->GetDisplayName());
    return "The command '" + command + "' on " + std::string(host.IsNull() ? "" : host.GetPtr());
}

void RemoteShell::ReportLateCommand(int timeoutSeconds, bool report)
{
    std::string const command = CommandForUser();
    _owner->SetLateCommand(_endMarker, command);
    if (!report)
        return;
    std::string cause = CommandOnHost(command) + " did not end within " + std::to_string(timeoutSeconds) +
                        " seconds: it may wait for input that never comes";
    // Before the discovery completed, any failed command ends the host.
    cause += _owner->IsDiscoveryComplete() ? "." : ". The host is given up.";
    _owner->SetToError(ErrorCode(), cause);
}

int RemoteShell::FailSilentReply(int timeoutSeconds, readresponse_option option)
{
    if ((option & readresponse_dont_report) != 0)
        return -1;
    std::string cause = CommandOnHost(CommandForUser()) + " got no answer within " + std::to_string(timeoutSeconds) +
                        " seconds: the host or the connection went silent";
    cause += _owner->IsDiscoveryComplete() ? "." : ". The host is given up.";
    _owner->SetToError(ErrorCode(), cause);
    return -1;
}

bool RemoteShell::AwaitLateEnd(int timeoutSeconds)
{
    std::string const endMarker = _owner->LateEndMarker();
    if (endMarker.empty())
        return true;
    XTrace::Info("RemoteShell: waiting for the end of a late command on server '{0,s}'.",
                 FormatArgs(_owner->GetDisplayName()));
    StartReply();
    auto const deadline = DeadlineIn(timeoutSeconds);
    for (;;) {
        if (FindMarkerLine(_reply.GetPtr(), 0, _received, endMarker) >= 0) {
            _owner->SetLateCommand(std::string(), std::string());
            return true;
        }
        WaitResult const piece = ReadPiece(deadline);
        if (piece == WaitResult::Failed || piece == WaitResult::Abandoned)
            return false;
        if (piece == WaitResult::TimeUp)
            break;
        // Only a marker's length of what went before can still hold its start.
        int const keep = static_cast<int>(endMarker.size()) + 2;
        if (_received > 4 * InitialReplySize) {
            std::memmove(ReplyData(), ReplyData() + _received - keep, static_cast<size_t>(keep));
            _received = keep;
            ReplyData()[_received] = '\0';
        }
    }
    if (!_owner->IsShuttingDown())
        _owner->CommandNeverEnded();
    return false;
}

bool RemoteShell::BringInStep()
{
    if (!AwaitLateEnd(DefaultTimeoutSeconds))
        return false;
    XTrace::Info("RemoteShell: bringing the shell of server '{0,s}' back in step.",
                 FormatArgs(_owner->GetDisplayName()));
    if (!FrameWithNewToken(StaticString(":")) || SendCommandNoWrapper(_command) != 0 ||
        ReadResponse(DefaultTimeoutSeconds, readresponse_default) != 0)
        return false;
    _owner->SetShellOutOfStep(false);
    return true;
}

int RemoteShell::SendCommand(const IString& command)
{
    QORVA_FRAME();
    // A command that is not sent has no outcome, least of all the one before it.
    _outcome = CommandOutcome();
    if (ShellQuoting::FindControlByte(command, true) >= 0) {
        RefuseCommand("skipped a command holding a control byte", command);
        return -1;
    }
    // Whatever is typed into a command that never ended would be its input.
    if (_owner->IsShellStuck())
        return -1;
    // Once the owner's close began, its work over the shell is over (its clean-up aside, which
    // the owner does not count as shutting down): a poll under way stops at its next command
    // rather than keep the close, and the program's end, waiting.
    if (_owner->IsShuttingDown()) {
        XTrace::Info("RemoteShell: the close of server '{0,s}' began; no further command is sent.",
                     FormatArgs(_owner->GetDisplayName()));
        return -1;
    }
    if (_owner->IsShellOutOfStep() && !BringInStep())
        return -1;
    _plainCommand.assign(command.GetPtr() != nullptr ? command.GetPtr() : "",
                         command.IsNull() ? 0 : static_cast<size_t>(command.GetLength()));
    if (!FrameWithNewToken(command))
        return -1;
    return SendCommandNoWrapper(_command);
}

int RemoteShell::SendCommandNoWrapper(const IString& text)
{
    QORVA_FRAME();
    size_t length = text.IsNull() ? 0 : static_cast<size_t>(text.GetLength());
    if (DescriptorIo::WriteFully(_writeDescriptor, text.GetPtr(), length, DeadlineIn(DefaultTimeoutSeconds)) == 0)
        return 0;
    int error = errno;
    if (_owner->IsShuttingDown())
        return -1;
    XTrace::Error("RemoteShell::SendCommand() failed with error={0,n} for server '{1,s}'",
                  FormatArgs(error, _owner->GetDisplayName()));
    _owner->SetToError(ErrorCode());
    return -1;
}

RemoteShell::WaitResult RemoteShell::ReadPiece(DescriptorIo::Clock::time_point deadline)
{
    while (true) {
        int free = _reply.GetCapacity() - _received;
        if (free <= MinimumFreeSpace) {
            _reply.Expand(_reply.GetCapacity());
            free = _reply.GetCapacity() - _received;
        }

        // Once the owner's close began, what the host has sent is still taken, but nothing more
        // is waited for: the reply is abandoned.
        bool const closing = _owner->IsShuttingDown();
        auto const until =
            closing ? DescriptorIo::Clock::now() : std::min(deadline, DescriptorIo::Clock::now() + CloseCheckInterval);
        int ready = DescriptorIo::WaitReadable(_readDescriptor, until);
        if (ready == 0) {
            if (closing)
                return WaitResult::Abandoned;
            if (until < deadline)
                continue;
            return WaitResult::TimeUp;
        }
        if (ready < 0) {
            int error = errno;
            if (_owner->IsShuttingDown())
                return WaitResult::Failed;
            XTrace::Error("RemoteShell::ReadResponse() select error={0,n} server='{1,s}'",
                          FormatArgs(error, _owner->GetDisplayName()));
            _owner->SetToError(ErrorCode());
            return WaitResult::Failed;
        }

        // One zero byte always stays at the end of the text.
        ssize_t count = read(_readDescriptor, ReplyData() + _received, static_cast<size_t>(free - 1));
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (count <= 0) {
            int error = errno;
            if (_owner->IsShuttingDown())
                return WaitResult::Failed;
            // End of input: the ssh child closed the terminal, so nothing more will come.
            if (count == 0)
                XTrace::Error("RemoteShell::ReadResponse() connection closed server='{0,s}'",
                              FormatArgs(_owner->GetDisplayName()));
            else
                XTrace::Error("RemoteShell::ReadResponse() read error={0,n} server='{1,s}'",
                              FormatArgs(error, _owner->GetDisplayName()));
            _owner->SetToError(ErrorCode());
            return WaitResult::Failed;
        }

        char* data = ReplyData();
        // A carriage return that ended the last piece is decided by this piece's first byte.
        int const from = _received > 0 && data[_received - 1] == '\r' ? _received - 1 : _received;
        _received = from + DropTerminalLineEnds(data + from, _received + static_cast<int>(count) - from);
        data[_received] = '\0';
        return WaitResult::Data;
    }
}

int RemoteShell::FailReply(readresponse_option option)
{
    if ((option & readresponse_dont_report) == 0)
        _owner->SetToError(ErrorCode());
    return -1;
}

int RemoteShell::FindEndMarker(int& searchFrom) const
{
    const char* data = _reply.GetPtr();
    int const found = FindMarkerLine(data, searchFrom, _received, _endMarker);
    if (found >= 0)
        return found;
    // A marker starting after this may still be completed, with its line feed, by the next piece
    // (a carriage return after it may still turn out to be a terminal's line end).
    int const undecided = _received - static_cast<int>(_endMarker.size()) - 1;
    if (undecided > searchFrom)
        searchFrom = undecided;
    return -1;
}

int RemoteShell::FindBeginMarker(int endMarker) const
{
    return FindMarkerLine(_reply.GetPtr(), 0, endMarker, _beginMarker);
}

int RemoteShell::ReadResponse(int timeoutSeconds, readresponse_option option)
{
    QORVA_FRAME();
    if (ReadReply(timeoutSeconds, option) == 0)
        return 0;
    _owner->SetShellOutOfStep(true);
    return -1;
}

int RemoteShell::ReadReply(int timeoutSeconds, readresponse_option option)
{
    if (timeoutSeconds == 0)
        timeoutSeconds = DefaultTimeoutSeconds;
    StartReply();
    auto deadline = DeadlineIn(timeoutSeconds);
    int searchFrom = 0;

    while (true) {
        WaitResult piece = ReadPiece(deadline);
        if (piece == WaitResult::Failed)
            return -1;
        if (piece == WaitResult::Abandoned) {
            // The shell still runs the command: what the close would type is its input, so it
            // hangs the login up instead. Nothing is reported: the close is the cause.
            _owner->SetLateCommand(_endMarker, CommandForUser());
            return -1;
        }
        if (piece == WaitResult::TimeUp) {
            if (_owner->IsShuttingDown())
                return -1;
            if (CommandCarriesPassword()) {
                XTrace::Error("RemoteShell::ReadResponse() timeout.  cmd=sudo server='{0,s}' response length={1,n}",
                              FormatArgs(_owner->GetDisplayName(), _received));
                XTrace::Info("RemoteShell::ReadResponse() buffer length: {0,n}", FormatArgs(_received));
            } else {
                XTrace::Error("RemoteShell::ReadResponse() timeout.  cmd='{0,s}' server='{1,s}' response='{2,s}'",
                              FormatArgs(_command, _owner->GetDisplayName(), _reply));
                XTrace::Info("RemoteShell::ReadResponse() buffer: {0,s}", FormatArgs(_reply));
            }
            // The shell ran the command (its begin marker came), which has not ended.
            if (!_beginMarker.empty() && FindBeginMarker(_received) >= 0) {
                ReportLateCommand(timeoutSeconds, (option & readresponse_dont_report) == 0);
                return -1;
            }
            return FailSilentReply(timeoutSeconds, option);
        }

        int end = FindEndMarker(searchFrom);
        if (end < 0)
            continue;

        char const* fault = TakeReply(end);
        if (fault == nullptr)
            return 0;
        StaticString const why(fault);
        if (CommandCarriesPassword())
            XTrace::Error("RemoteShell::ReadResponse() malformed response{0,s}: command=sudo response length={1,n} "
                          "server='{2,s}'",
                          FormatArgs(why, _received, _owner->GetDisplayName()));
        else
            XTrace::Error("RemoteShell::ReadResponse() malformed response{0,s}: command='{1,s}' response='{2,s}' "
                          "server='{3,s}'",
                          FormatArgs(why, _command, _reply, _owner->GetDisplayName()));
        return FailReply(option);
    }
}

const char* RemoteShell::TakeReply(int endMarker)
{
    int const begin = FindBeginMarker(endMarker);
    if (begin < 0)
        return "";
    // After the line feed that ends the begin marker's own line.
    _readPosition = begin + static_cast<int>(_beginMarker.size()) + 1;
    _endPosition = endMarker;
    if (!_framedWithOutcome)
        return nullptr;
    size_t outputLength = 0;
    if (RemoteShellOutcome::Read(std::string_view(_reply.GetPtr() + _readPosition, endMarker - _readPosition), _token,
                                 _outcome, outputLength)) {
        _endPosition = _readPosition + static_cast<int>(outputLength);
        return nullptr;
    }
    // None of it is delivered: a reply without its status is no reply.
    _readPosition = 0;
    _endPosition = 0;
    return " without its status";
}

int RemoteShell::WaitForResponse(int timeoutSeconds, const IString& expected)
{
    QORVA_FRAME();
    StartReply();
    auto deadline = DeadlineIn(timeoutSeconds > 0 ? timeoutSeconds : 0);
    int expectedLength = expected.IsNull() ? 0 : expected.GetLength();
    int searchFrom = 0;

    while (true) {
        WaitResult piece = ReadPiece(deadline);
        if (piece == WaitResult::Failed || piece == WaitResult::Abandoned)
            return -1;
        if (piece == WaitResult::TimeUp) {
            if (expectedLength == 0)
                return 0;
            if (_owner->IsShuttingDown())
                return -1;
            XTrace::Error("RemoteShell::WaitForResponse() timeout waiting for '{0,s}' server='{1,s}'",
                          FormatArgs(expected, _owner->GetDisplayName()));
            _owner->SetToError(ErrorCode());
            return -1;
        }
        if (expectedLength == 0)
            continue;
        if (strcasestr(_reply.GetPtr() + searchFrom, expected.GetPtr()) != nullptr)
            return 0;
        // A prompt split between two pieces is found on the next pass (the last byte may be a
        // carriage return that the next piece drops).
        if (_received - expectedLength > searchFrom)
            searchFrom = _received - expectedLength;
    }
}

bool RemoteShell::SkipsName(const IString& name) const
{
    if (ShellQuoting::FindControlByte(name) < 0)
        return false;
    XTrace::Error("RemoteShell: skipped '{0,s}' on server '{1,s}': the name holds a control byte.",
                  FormatArgs(ShellQuoting::Visible(name), _owner->GetDisplayName()));
    return true;
}

bool RemoteShell::AskTrueOrFalse(const char* format, const IString& path, bool& remoteShellOk)
{
    QORVA_FRAME();
    if (SkipsName(path))
        return false;
    // The path is one quoted word, so a name holding a quote cannot run anything on the host.
    FixedString command(format, FormatArgs(ShellQuoting::Quote(path)));
    String answer;
    if (SendCommand(command) != 0 || ReadResponse(0, readresponse_default) != 0 || !GetNextLine(answer)) {
        remoteShellOk = false;
        return false;
    }
    return answer == "true";
}

bool RemoteShell::ReadLine(String& line)
{
    QORVA_FRAME();
    const char* data = _reply.GetPtr();
    while (_readPosition < _endPosition) {
        int start = _readPosition;
        int end = start;
        // A carriage return is the host's own byte (the terminal's were dropped as they came).
        while (end < _endPosition && data[end] != '\n' && data[end] != '\0')
            ++end;
        if (end < _endPosition) {
            _readPosition = end + 1;
        } else {
            // Output whose last line has no line feed: the closing marker follows it directly.
            _readPosition = _endPosition;
        }
        if (end == start)
            continue;
        line.Copy(data + start, 0, end - start);
        return true;
    }
    return false;
}

bool RemoteShell::GetNextLine(String& line)
{
    QORVA_FRAME();
    return ReadLine(line);
}

} // namespace Qorva
