/*
 * Tests and lists a remote directory by sending short shell commands through the privately
 * inherited RemoteShell. Open reads the reply to the listing, and GetNextEntry then hands out its
 * names, so Open has to return 0 first. A failed exchange shows in _remoteShellOk, which tells a
 * broken connection from a missing directory.
 */
#include "Core/OS/Linux/RemoteShellDirectory.h"

#include "Core/Framework/StackEntry.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"

namespace Qorva {

RemoteShellDirectory::RemoteShellDirectory(int writeDescriptor, int readDescriptor,
                                           const NeverNull<IRemoteShellOwner>& owner)
    : RemoteShell(writeDescriptor, readDescriptor, owner), _remoteShellOk(true)
{
}

bool RemoteShellDirectory::DoesExistWithReadAccess(const IString& path)
{
    QORVA_FRAME();
    // The read test alone would also accept a plain file, so it is sent only after -d has answered
    // true.
    if (!AskTrueOrFalse("[ -d {0,s} ] && echo \"true\" || echo \"false\"", path, _remoteShellOk))
        return false;
    return AskTrueOrFalse("[ -r {0,s} ] && echo \"true\" || echo \"false\"", path, _remoteShellOk);
}

int RemoteShellDirectory::Open(const IString& path)
{
    QORVA_FRAME();
    // A refused name is the path's fault, not the connection's, so this branch leaves
    // _remoteShellOk alone.
    if (SkipsName(path))
        return -1;
    // On a terminal GNU ls quotes names holding blanks or quotes and masks control characters;
    // through a pipe every ls prints the names as they are.
    FixedString command("ls -1 --color=never {0,s} | cat", FormatArgs(ShellQuoting::Quote(path)));
    if (SendCommand(command) != 0 || ReadResponse(0, readresponse_default) != 0) {
        _remoteShellOk = false;
        return -1;
    }
    return 0;
}

bool RemoteShellDirectory::GetNextEntry(String& name)
{
    QORVA_FRAME();
    if (!GetNextLine(name))
        return false;
    int length = name.GetLength();
    // The length test keeps an empty line from being indexed at -1; "lib@" comes out as "lib".
    if (length > 0 && name.GetPtr()[length - 1] == '@')
        name.Copy(name.GetPtr(), 0, length - 1);
    return true;
}

} // namespace Qorva
