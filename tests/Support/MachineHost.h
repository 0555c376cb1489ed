// MachineHost: a recorded host that has its machine without a discovery, for tests and
// benchmarks that call a back-end's inventory or poll steps directly.
#pragma once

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

} // namespace Qorva::Test
