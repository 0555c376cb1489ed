// LocalLinux: the Unix host target of the Linux machine the collector runs on - local commands,
// files and directories, a connection that never fails and no login.
#pragma once

#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

class LocalLinux : public UnixTarget
{
public:
    // No host name until Initialize; the connection kind "local".
    explicit LocalLinux(NeverNull<TargetManager> const& manager);
    ~LocalLinux() override;

    // The system host name; cannot fail.
    bool Initialize() override;
    // Nothing to re-establish: a poll that failed (a stat file unreadable for a moment, a
    // parser that threw) is simply tried again at the next poll.
    bool Reconnect() override;
    NeverNullTransfer<ShellCommandBase> AllocShellCommandBase() override;
    NeverNullTransfer<ShellFileBase> AllocShellFileBase() override;
    NeverNullTransfer<ShellDirectoryBase> AllocShellDirectoryBase() override;
    // Type "local", a MachineRelabel when the machine was relabelled and the removed disks;
    // nothing else (no address, command line or credentials). IndexOutOfRangeException
    // "Out Of Range" before the discovery made the machine.
    void FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config) override;
};

} // namespace Qorva
