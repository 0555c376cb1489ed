/*
 * Drives a real shell on a pseudo-terminal through the remote shell classes, as a Unix target for
 * tests. The constructor starts the shell and waits for proof that it runs input; Initialize then
 * sends the setup that lets commands carry their outcome. Commands handed to the target are
 * wrapped so that their text is recorded, and beforeCommand called, before anything reaches the
 * shell. Files, directories and commands all talk over the same master descriptor, so they must be
 * gone before the host closes it.
 */
#include "Support/PtyShellHost.h"

#include <signal.h>

#include <chrono>

#include "Core/OS/Linux/LoopLease.h"
#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/RemoteShellOutcome.h"
#include "Core/OS/Linux/RemoteShellCommand.h"
#include "Core/OS/Linux/RemoteShellDirectory.h"
#include "Core/OS/Linux/RemoteShellFile.h"
#include "Core/Strings/String.h"
#include "Support/TestStrings.h"

namespace Qorva::Test {

// A remote command that tells its host what it sends before it goes.
class SentCommand : public ShellCommandBase
{
public:
    explicit SentCommand(PtyShellHost& host)
        : _host(host), _command(host.Fd(), host.Fd(), NeverNull<IRemoteShellOwner>(&host))
    {
    }

    int Run(char const* path, char const* const* argv) override
    {
        std::string text = path;
        // Starts at 1 because `path` stands in for argv[0]: "/bin/ls" with {"ls", "-l"} is
        // recorded as "/bin/ls -l".
        for (int i = 1; argv[i] != nullptr; ++i)
            text += std::string(" ") + argv[i];
        // Recorded before the run, so beforeCommand can change the system the command is about to
        // see.
        _host.Record(text);
        return _command.Run(path, argv);
    }
    int Script(IString const& text, int timeoutSeconds, readresponse_option option) override
    {
        _host.Record(Text(text));
        return _command.Script(text, timeoutSeconds, option);
    }
    bool GetNextLine(String& line) override { return _command.GetNextLine(line); }
    CommandOutcome const& LastOutcome() const override { return _command.LastOutcome(); }
    int ScriptNoWapper(IString const& text, int timeoutSeconds, IString const& expected) override
    {
        _host.Record(Text(text));
        return _command.ScriptNoWapper(text, timeoutSeconds, expected);
    }

private:
    PtyShellHost& _host;
    RemoteShellCommand _command;
};

PtyShellHost::PtyShellHost(NeverNull<TargetManager> const& manager, std::vector<std::string> const& shell,
                           std::vector<std::string> const& environment, std::string const& hostName,
                           std::string const& operatingSystem)
    : UnixTarget(manager, String(hostName)), _initialHostName(hostName), _initialOperatingSystem(operatingSystem)
{
    PtyProcess::Options options;
    options.environment = environment;
    _shell = std::make_unique<PtyProcess>(shell, options);
    // The sum is printed only by a shell that runs what it reads.
    _shell->Write("echo READY-$((6*7))\n");
    // The terminal's echo of the typed line shows the unexpanded sum and cannot match. When this
    // throws, _shell is destroyed with the other members and ends the child.
    _shell->ReadUntil("READY-42", std::chrono::seconds(30));
}

PtyShellHost::~PtyShellHost()
{
    // The standard-error file OutcomeSetup made goes with the login, as the close removes it;
    // a shell killed outright runs no trap that would.
    if (_carriesOutcome && errors.empty() && !outOfStep && kill(ShellPid(), 0) == 0) {
        // A plain RemoteShellCommand, not AllocShellCommandBase, so the cleanup appears neither in
        // Sent nor in beforeCommand.
        RemoteShellCommand cleanup(Fd(), Fd(), NeverNull<IRemoteShellOwner>(this));
        if (cleanup.Script(String(RemoteShell::OutcomeCleanup), 5, readresponse_default) == 0) {
            String ignored;
            while (cleanup.GetNextLine(ignored)) {
            }
        }
    }
    // Comes after the cleanup because it closes the descriptor the cleanup is sent over.
    _shell->Terminate();
}

bool PtyShellHost::Initialize()
{
    _hostName.Copy(String(_initialHostName));
    _operatingSystem.Copy(String(_initialOperatingSystem));
    // The stub hosts run POSIX shells: their commands carry their outcome once it is set up, and
    // the shell records the children it has as the session's shell does.
    RemoteShellCommand setup(Fd(), Fd(), NeverNull<IRemoteShellOwner>(this));
    // The three parts go as one script, so a single answer tells whether the shell took them. Like
    // the cleanup, it is not recorded.
    std::string const outcome = RecordStartChildrenScript() + "; " + RemoteShell::OutcomeSetupCommand() + "; " +
                                RemoteShellOutcome::Definitions;
    if (setup.Script(String(outcome.c_str()), 30, readresponse_default) != 0)
        return false;
    String ignored;
    while (setup.GetNextLine(ignored)) {
    }
    // Set only after the setup succeeded and its output was read to the end; until then
    // CarriesOutcome tells the remote shell that outcomes are not available.
    _carriesOutcome = true;
    return true;
}

void PtyShellHost::Record(std::string const& text)
{
    {
        // The lock ends with this block, before beforeCommand runs. A callback that calls Sent
        // would otherwise wait for a mutex its own thread holds.
        std::lock_guard<std::mutex> guard(_mutex);
        _sent.push_back(text);
    }
    if (beforeCommand)
        beforeCommand(text);
}

std::vector<std::string> PtyShellHost::Sent() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _sent;
}

NeverNullTransfer<ShellCommandBase> PtyShellHost::AllocShellCommandBase()
{
    // The command keeps a reference to this host and uses its descriptor, so it must not outlive
    // the host.
    return NeverNullTransfer<ShellCommandBase>(new SentCommand(*this));
}

NeverNullTransfer<ShellFileBase> PtyShellHost::AllocShellFileBase()
{
    return NeverNullTransfer<ShellFileBase>(new RemoteShellFile(Fd(), Fd(), NeverNull<IRemoteShellOwner>(this)));
}

NeverNullTransfer<ShellDirectoryBase> PtyShellHost::AllocShellDirectoryBase()
{
    return NeverNullTransfer<ShellDirectoryBase>(
        new RemoteShellDirectory(Fd(), Fd(), NeverNull<IRemoteShellOwner>(this)));
}

} // namespace Qorva::Test
