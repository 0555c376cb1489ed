/*
 * Sets up the machine the collector runs on as a poll target: the host name comes from the system,
 * and commands, files and directories are handed out as new local objects whose ownership passes
 * to the caller.
 */
#include "Collecting/Unix/Linux/LocalLinux.h"

#include <unistd.h>

#include "Core/OS/Linux/LocalDirectory.h"
#include "Core/OS/Linux/LocalFile.h"
#include "Core/OS/Linux/LocalShellCommand.h"
#include "Core/Strings/StaticString.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"

namespace Qorva {

LocalLinux::LocalLinux(NeverNull<TargetManager> const& manager) : UnixTarget(manager, StaticString(""))
{
    _connectionKind.Copy(StaticString("local"));
}

LocalLinux::~LocalLinux() = default;

bool LocalLinux::Initialize()
{
    char name[256] = {};
    // One byte less than the buffer is offered, so the zero-filled last byte still ends the text
    // when a long name is cut.
    gethostname(name, sizeof name - 1);
    _hostName.Copy(name);
    return true;
}

bool LocalLinux::Reconnect()
{
    return true;
}

NeverNullTransfer<ShellCommandBase> LocalLinux::AllocShellCommandBase()
{
    return NeverNullTransfer<ShellCommandBase>(new LocalShellCommand());
}

NeverNullTransfer<ShellFileBase> LocalLinux::AllocShellFileBase()
{
    return NeverNullTransfer<ShellFileBase>(new LocalFile());
}

NeverNullTransfer<ShellDirectoryBase> LocalLinux::AllocShellDirectoryBase()
{
    return NeverNullTransfer<ShellDirectoryBase>(new LocalDirectory());
}

void LocalLinux::FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config)
{
    FillMachineRecords(config);
    config->Type.Copy(StaticString("local"));
}

} // namespace Qorva
