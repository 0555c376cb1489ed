// RemoteShellFile: tests and reads a file of a remote host through the framed remote shell.
#pragma once

#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/ShellFileBase.h"

namespace Qorva {

class RemoteShellFile : public ShellFileBase, private RemoteShell
{
public:
    RemoteShellFile(int writeDescriptor, int readDescriptor, const NeverNull<IRemoteShellOwner>& owner);
    ~RemoteShellFile() override = default;

    // Every failed step (send, reply, no answer line) clears the remote-shell-ok flag.
    bool DoesExistWithReadAccess(const IString& path) override;
    bool DoesExist(const IString& path) override;
    // cat of the path: 0 once its output is in, -1 otherwise.
    int Open(const IString& path) override;
    bool ReadLine(String& line) override;
    bool IsRemoteShellOk() override { return _remoteShellOk; }

private:
    bool _remoteShellOk;
};

} // namespace Qorva
