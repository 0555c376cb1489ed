#include "Collecting/Unix/Linux/LocalLinux.h"

#include <unistd.h>

#include "Core/Framework/Exception.h"
#include "Core/OS/Linux/LocalDirectory.h"
#include "Core/OS/Linux/LocalFile.h"
#include "Core/OS/Linux/LocalShellCommand.h"
#include "Core/Strings/StaticString.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "VmSoap/Ostiv_IgnoreDevice_ostivconfig.h"
#include "VmSoap/Ostiv_MachineRelabel_ostivconfig.h"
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
    gethostname(name, sizeof name - 1);
    _hostName.Copy(name);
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
    CanBeNull<Machine> machine = GetMachine(0);
    if (machine.IsNull())
        throw IndexOutOfRangeException("Out Of Range");
    if (machine->IsRelabelled()) {
        auto* relabel = new Ostiv_MachineRelabel_ostivconfig();
        relabel->Machine = machine->GetInitialName();
        relabel->Label = machine->_MachineName;
        config->MachineRelabel.Add(relabel);
    }
    for (Ostiv_IgnoreDevice_ostivconfig const* ignored : _ignoredDevices) {
        auto* copy = new Ostiv_IgnoreDevice_ostivconfig();
        copy->Machine = ignored->Machine;
        copy->Device = ignored->Device;
        config->IgnoreDevice.Add(copy);
    }
    config->Type.Copy(StaticString("local"));
}

} // namespace Qorva
