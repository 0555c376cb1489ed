// IRemoteShellOwner: what the remote shell needs of the ssh host target that owns the connection.
// The target implements it; the core never sees the target itself.
#pragma once

#include <string>

namespace Qorva {

class IString;

class IRemoteShellOwner
{
public:
    virtual ~IRemoteShellOwner() = default;

    // Marks the target for reconnection or as failed and records one pending communication error.
    virtual void SetToError(int code) = 0;
    // The server's name as shown to the user; quoted in every failure line.
    virtual const IString& GetDisplayName() const = 0;
    // Set once the target's shutdown has begun: failures are then silent.
    virtual bool IsShuttingDown() const = 0;
    // Set when the target's authentication completed discovery: chooses the reported code.
    virtual bool IsDiscoveryComplete() const = 0;
    // Set when a framed reply failed (a time-out, a reply that did not parse): that command may
    // still print, so the next one first brings the shell back in step. One flag a connection; a
    // new connection starts in step.
    virtual bool IsShellOutOfStep() const = 0;
    virtual void SetShellOutOfStep(bool outOfStep) = 0;
    // True once the owner's shell is a POSIX shell that ran RemoteShell::OutcomeSetup: commands
    // are then framed so that their exit status and standard error come back apart from their
    // output. Before (a login shell of any kind, a C shell included) the plain frame is used and
    // the outcome is unknown.
    virtual bool CarriesOutcome() const { return false; }

    // SetToError with the failure's own cause as the text the user is shown.
    virtual void SetToError(int code, const std::string& cause)
    {
        (void)cause;
        SetToError(code);
    }
    // A framed command that began (its begin marker came back) but did not end within its
    // time-out: it may wait for input that never comes, or hang. Whatever is typed next would be
    // that command's input, so nothing is until its end marker (`endMarker`) came; `command`
    // names it to the user. An empty marker: no such command.
    virtual void SetLateCommand(const std::string& endMarker, const std::string& command)
    {
        (void)endMarker;
        (void)command;
    }
    virtual std::string LateEndMarker() const { return {}; }
    // The late command did not end either within a further time-out: the host is given up with
    // that cause, and nothing more is typed into its shell.
    virtual void CommandNeverEnded() {}
    virtual bool IsShellStuck() const { return false; }
};

} // namespace Qorva
