// ShellRedirector: the preparation of the remote shell after a login - raw terminal, host name,
// operating system, bash with its trap, and the environment settings.
#include "TargetFramework/Targets/Unix/ShellRedirector.h"

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/OS/Linux/RemoteShell.h"
#include "Core/Strings/StaticString.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Unix/PtyWaits.h"

namespace Qorva {

namespace {

constexpr int MessageCanceled = 16;

bool Has(IString const& text, char const* part)
{
    return !text.IsNull() && text.Contains(part);
}

} // namespace


bool ShellRedirector::RunFramed(char const* command, String* firstLine)
{
    RemoteShell shell(_masterFd, _masterFd, NeverNull<IRemoteShellOwner>(this));
    if (shell.SendCommand(StaticString(command)) != 0)
        return false;
    if (shell.ReadResponse(waits.commandTimeoutSeconds, readresponse_default) != 0)
        return false;
    if (firstLine == nullptr)
        return true;
    String line;
    if (!shell.GetNextLine(line))
        return false;
    firstLine->Adopt(line);
    return true;
}

bool ShellRedirector::FailPreparation(char const* logLine)
{
    XTrace::Error(logLine);
    if (_reconnecting)
        return false;
    _pendingError.reset();
    _status = StatusError;
    OnCommunicationError(NeverNullTransfer<CommunicationError>(
        new CommunicationError(this, ErrorShellSetup, Strings::Table[MessageCanceled])));
    return false;
}

bool ShellRedirector::GetHostnameAfterAuth()
{
    QORVA_FRAME();
    InitTerminalAndShell();
    XTrace::Info("Getting the hostname....");
    String line;
    if (!RunFramed("hostname", &line))
        return FailPreparation("Failed to get the hostname.");
    _hostName.Adopt(line);
    XTrace::Info("Hostname '{0,s}' retrieved.", FormatArgs(_hostName));
    XTrace::Info("Getting the uname...");
    if (!RunFramed("uname", &line))
        return FailPreparation("Failed to get the uname.");
    _operatingSystem.Adopt(line);
    XTrace::Info("uname={0,s}", FormatArgs(_operatingSystem));
    if (!PrepareShell())
        return false;
    if (!RunFramed("echo $USER", &line))
        XTrace::Error("Failed to get the user.");
    else
        _shellUser.Adopt(line);
    _prepared = true;
    return true;
}

bool ShellRedirector::PrepareShell()
{
    if (_operatingSystem.IsNull() || Has(_operatingSystem, "linux") || Has(_operatingSystem, "Linux") ||
        Has(_operatingSystem, "solaris") || Has(_operatingSystem, "SunOS")) {
        if (!SetShellToBash())
            return false;
    }
    if (!RunFramed(RemoteShell::ShellSettings, nullptr))
        return FailPreparation("Failed to turn off the line editing and the messages to the terminal.");
    XTrace::Info("Turned off the line editing and the messages to the terminal.");
    if (!RunFramed("unset MAILCHECK", nullptr))
        return FailPreparation("Failed to unset the MAILCHECK.");
    XTrace::Info("Unset the MAILCHECK notifications.");
    if (!RunFramed("unset HISTFILE", nullptr))
        return FailPreparation("Failed to unset the HISTFILE.");
    XTrace::Info("Unset the HISTFILE notifications.");
    if (!RunFramed("export LANG=$(locale -a | grep -i en_US.utf)", nullptr))
        return FailPreparation("Failed to export the environment var LANG to en_US.UTF-8.");
    XTrace::Info("Set the language to English.");
    return true;
}

bool ShellRedirector::SetShellToBash()
{
    QORVA_FRAME();
    String shell;
    if (!RunFramed("echo $SHELL", &shell))
        return FailPreparation("Failed to get the default SHELL environment.");
    XTrace::Info("Default shell: {0,s}", FormatArgs(shell));
    if (!Has(shell, "bash")) {
        if (!WriteAll("sh\n", 3))
            return FailPreparation("Failed to set the shell to sh.");
        SleepSeconds(waits.answerPauseSeconds);
        static char const startBash[] = "BASHPATH=`which bash`; $BASHPATH\n";
        if (!WriteAll(startBash, sizeof startBash - 1))
            return FailPreparation("Failed to set the shell to bash.");
        XTrace::Info("Set the shell to bash.");
        SleepSeconds(waits.answerPauseSeconds);
    }
    if (!RunFramed("trap 'kill -HUP -$$' exit", nullptr)) {
        // Without the trap the host keeps what an ended session started; the session itself
        // still works.
        XTrace::Error("Failed to set the trap for HUP.");
        _connectionLost = false;
        _status = StatusReady;
        _pendingError.reset();
    }
    return true;
}

bool ShellRedirector::InitTerminalAndShell()
{
    static char const command[] = "stty raw -echo\n";
    if (!WriteAll(command, sizeof command - 1))
        XTrace::Error("Write to disable echo failed.");
    return true;
}


bool ShellRedirector::RepeatPreparation()
{
    if (!_prepared)
        return true;
    // The bare login shell would write every later command into the user's history and run
    // outside bash and English.
    _reconnecting = true;
    bool const ok = PrepareShell();
    _reconnecting = false;
    if (!ok || _connectionLost) {
        _connectionLost = true;
        return false;
    }
    return true;
}

} // namespace Qorva
