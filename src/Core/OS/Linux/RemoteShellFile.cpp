/*
 * Tests a remote file and fetches its text with cat, through the privately inherited RemoteShell.
 * Open must return 0 before ReadLine is used, as the lines come from the reply that Open read.
 */
#include "Core/OS/Linux/RemoteShellFile.h"

#include "Core/Framework/StackEntry.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"

namespace Qorva {

RemoteShellFile::RemoteShellFile(int writeDescriptor, int readDescriptor, const NeverNull<IRemoteShellOwner>& owner)
    : RemoteShell(writeDescriptor, readDescriptor, owner), _remoteShellOk(true)
{
}

bool RemoteShellFile::DoesExistWithReadAccess(const IString& path)
{
    QORVA_FRAME();
    // False can mean a missing file, an unreadable one or a failed exchange; _remoteShellOk
    // singles out the last.
    return AskTrueOrFalse("[ -r {0,s} ] && echo \"true\" || echo \"false\"", path, _remoteShellOk);
}

bool RemoteShellFile::DoesExist(const IString& path)
{
    QORVA_FRAME();
    return AskTrueOrFalse("[ -e {0,s} ] && echo \"true\" || echo \"false\"", path, _remoteShellOk);
}

int RemoteShellFile::Open(const IString& path)
{
    QORVA_FRAME();
    if (SkipsName(path))
        return -1;
    // Quoting keeps the path one word: /tmp/a b is sent as cat '/tmp/a b'.
    FixedString command("cat {0,s}", FormatArgs(ShellQuoting::Quote(path)));
    // ReadResponse runs only if the command was sent, so no reply is awaited for a command that
    // never left.
    if (SendCommand(command) != 0 || ReadResponse(0, readresponse_default) != 0) {
        _remoteShellOk = false;
        return -1;
    }
    return 0;
}

bool RemoteShellFile::ReadLine(String& line)
{
    QORVA_FRAME();
    return GetNextLine(line);
}

} // namespace Qorva
