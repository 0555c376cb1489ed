// RemoteShellCommand: runs a command line or a script on a remote host through the framed
// remote shell, and answers interactive programs without the framing.
#pragma once

#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/ShellCommandBase.h"

namespace Qorva {

class RemoteShellCommand : public ShellCommandBase
{
public:
    RemoteShellCommand(int writeDescriptor, int readDescriptor, const NeverNull<IRemoteShellOwner>& owner);
    ~RemoteShellCommand() override = default;

    // The program and the arguments after argv[0], joined by blanks; a word holding anything but
    // letters, digits and _ @ % + = : , . / - is quoted ('ls', '-1', '/tmp' gives "ls -1 /tmp").
    int Run(const char* path, const char* const* argv) override;
    // The whole script is one framed command.
    int Script(const IString& text, int timeoutSeconds, readresponse_option option) override;
    bool GetNextLine(String& line) override;
    // Known once Run or Script answered 0 on a shell whose owner CarriesOutcome: the reply is read
    // whole before they return.
    CommandOutcome const& LastOutcome() const override { return _shell.Outcome(); }
    // Writes the text as typed, then collects output: for the whole time-out when expected is
    // empty, else until the expected text (letter case ignored) shows. 0, or -1 when writing or
    // reading fails or the expected text does not come.
    int ScriptNoWapper(const IString& text, int timeoutSeconds, const IString& expected) override;

private:
    RemoteShell _shell;
};

} // namespace Qorva
