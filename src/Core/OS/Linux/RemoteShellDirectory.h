// RemoteShellDirectory: tests and lists a directory of a remote host through the framed remote shell.
#pragma once

#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/ShellDirectoryBase.h"

namespace Qorva {

class RemoteShellDirectory : public ShellDirectoryBase, private RemoteShell
{
public:
    RemoteShellDirectory(int writeDescriptor, int readDescriptor, const NeverNull<IRemoteShellOwner>& owner);
    ~RemoteShellDirectory() override = default;

    // A directory test, then the read test; a failed step clears the remote-shell-ok flag.
    bool DoesExistWithReadAccess(const IString& path) override;
    // ls -1 of the path, through a pipe so names come unquoted: 0 once the listing is in, -1
    // otherwise.
    int Open(const IString& path) override;
    // The next listed name, a trailing '@' removed; false at the end.
    bool GetNextEntry(String& name) override;
    bool IsRemoteShellOk() override { return _remoteShellOk; }

private:
    bool _remoteShellOk;
};

} // namespace Qorva
