/*
 * Turns a program with its arguments, or a ready-made script, into text for the one RemoteShell it
 * holds. Each request is sent first and its reply awaited only if sending gave 0; either failure
 * becomes -1. Output lines are then fetched from that same shell.
 */
#include "Core/OS/Linux/RemoteShellCommand.h"

#include "Core/Framework/Checks.h"
#include "Core/Framework/StackEntry.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"

namespace Qorva {

RemoteShellCommand::RemoteShellCommand(int writeDescriptor, int readDescriptor,
                                       const NeverNull<IRemoteShellOwner>& owner)
    : _shell(writeDescriptor, readDescriptor, owner)
{
}

int RemoteShellCommand::Run(const char* path, const char* const* argv)
{
    QORVA_FRAME();
    QORVA_CHECK_PTR(path);
    FixedString commandLine(512);
    commandLine.Append(ShellQuoting::QuoteIfNeeded(StaticString(path)));
    // The path already opens the line, so argv[0] is skipped: "/bin/ls" with {"ls", "a b", null}
    // gives /bin/ls 'a b'. Testing argv[0] first keeps argv + 1 from stepping past the terminator
    // of an empty array.
    if (argv != nullptr && argv[0] != nullptr) {
        for (const char* const* argument = argv + 1; *argument != nullptr; ++argument) {
            commandLine.Append(StaticString(" "));
            commandLine.Append(ShellQuoting::QuoteIfNeeded(StaticString(*argument)));
        }
    }
    if (_shell.SendCommand(commandLine) != 0)
        return -1;
    // 0 means sent and answered, not that the command succeeded; its exit status is in
    // LastOutcome.
    return _shell.ReadResponse(0, readresponse_default) == 0 ? 0 : -1;
}

int RemoteShellCommand::Script(const IString& text, int timeoutSeconds, readresponse_option option)
{
    QORVA_FRAME();
    if (_shell.SendCommand(text) != 0)
        return -1;
    return _shell.ReadResponse(timeoutSeconds, option) == 0 ? 0 : -1;
}

bool RemoteShellCommand::GetNextLine(String& line)
{
    QORVA_FRAME();
    return _shell.GetNextLine(line);
}

int RemoteShellCommand::ScriptNoWapper(const IString& text, int timeoutSeconds, const IString& expected)
{
    QORVA_FRAME();
    if (_shell.SendCommandNoWrapper(text) != 0)
        return -1;
    // Unframed text brings back no end marker, so the wait goes by the expected text or the
    // time-out.
    return _shell.WaitForResponse(timeoutSeconds, expected) == 0 ? 0 : -1;
}

} // namespace Qorva
