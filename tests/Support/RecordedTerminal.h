// Test stand-ins for the remote shell's surroundings: an owner that records what it is told, and
// a pipe pair whose far end plays recorded terminal output (replies, pauses, hang-ups) in step
// with the commands written to it. Host back-end tests can answer framed commands with it.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/OS/Linux/IRemoteShellOwner.h"
#include "Core/Strings/String.h"
#include "Support/CapturingTrace.h"

namespace Qorva::Test {

class RecordingOwner : public IRemoteShellOwner
{
public:
    void SetToError(int code) override { codes.push_back(code); }
    const IString& GetDisplayName() const override { return name; }
    bool IsShuttingDown() const override { return shuttingDown; }
    bool IsDiscoveryComplete() const override { return discoveryComplete; }
    bool IsShellOutOfStep() const override { return outOfStep; }
    void SetShellOutOfStep(bool value) override { outOfStep = value; }

    String name{"host1"};
    bool shuttingDown = false;
    bool discoveryComplete = false;
    bool outOfStep = false;
    std::vector<int> codes;
};

// An owner that frames with the outcome once the test has its shell run the set-up for it.
class OutcomeOwner : public RecordingOwner
{
public:
    bool CarriesOutcome() const override { return carries; }
    bool carries = false;
};

// A recorded reply for a framed command: "{begin}", "{end}", "{status}" and "{error}" become the
// marker texts of `token`, "{typed}" the command line as typed (without its line feed; the first
// line of a frame typed in several), as a terminal that echoes shows it.
std::string ExpandMarkers(std::string text, std::string const& token, std::string const& typed);

// One step of a recorded conversation, played by the peer's own thread. The text of a Write is
// expanded (ExpandMarkers) for the last framed command the shell wrote, waiting for one.
struct PeerStep
{
    enum Kind { Send, Pause, AwaitCommand, Close };
    Kind kind;
    std::string bytes;
    std::chrono::milliseconds pause{0};

    static PeerStep Write(std::string text) { return {Send, std::move(text), {}}; }
    static PeerStep Wait(int ms) { return {Pause, {}, std::chrono::milliseconds(ms)}; }
    // Waits until the shell has written one more line feed (one more command).
    static PeerStep Command() { return {AwaitCommand, {}, {}}; }
    static PeerStep Hangup() { return {Close, {}, {}}; }
};

// The shell writes into `commands` and reads from `replies`; the peer thread writes the replies
// and reads the commands.
class RecordedTerminal
{
public:
    RecordedTerminal();
    ~RecordedTerminal();

    int ShellWriteDescriptor() const { return _commands[1]; }
    int ShellReadDescriptor() const { return _replies[0]; }

    void Play(std::vector<PeerStep> steps);
    // Waits for the steps to finish (the peer thread ends).
    void Finish();
    // Everything the shell wrote so far (call after Finish, or when nothing is playing).
    std::string Commands();
    // Closes the peer's ends, as a vanished remote side would.
    void CloseCommandReader();

private:
    void Run(std::vector<PeerStep> steps);
    void DrainCommands(bool wait);
    // ExpandMarkers for the last framed command received; the text as it is without one.
    std::string ExpandForLastCommand(std::string const& text);

    int _commands[2];
    int _replies[2];
    std::thread _player;
    std::mutex _mutex;
    std::string _received;
};

// Waits until every line logged before the call has reached the capturing logger (the logger
// may write on its own thread).
void SettleLog(CapturingTrace& trace);
bool AnyLineContains(CapturingTrace& trace, std::string const& text);

} // namespace Qorva::Test
