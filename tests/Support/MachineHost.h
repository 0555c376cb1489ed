// MachineHost: a recorded host that has its machine without a discovery, for tests and
// benchmarks that call a back-end's inventory or poll steps directly; LocalMachineHost: the
// same for the collector's own local target.
#pragma once

#include "Collecting/Unix/Linux/LocalLinux.h"
#include "Core/Strings/String.h"
#include "Support/RecordedHost.h"
#include "TargetFramework/DataObjects/Machine.h"

namespace Qorva::Test {

class MachineHost : public RecordedHost
{
public:
    using RecordedHost::RecordedHost;

    Machine& AddMachine()
    {
        _machines.Add(Machine::Allocate(String("local"), String("host1")).Release());
        return *_machines[0];
    }
};

class LocalMachineHost : public LocalLinux
{
public:
    explicit LocalMachineHost(NeverNull<TargetManager> const& manager) : LocalLinux(manager)
    {
        _machines.Add(Machine::Allocate(String("linux"), String("local")).Release());
    }

    Machine& TheMachine() { return *_machines[0]; }
};

} // namespace Qorva::Test
