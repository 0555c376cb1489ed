#include "TargetFramework/DataObjects/Machine.h"

#include "Core/Framework/Checks.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/StaticState.h"

namespace Qorva {

NeverNullTransfer<Machine> Machine::Allocate(IString const& protocol, IString const& name)
{
    QORVA_FRAME();
    bool staticState = StaticState::Initialized();
    QORVA_CHECK_PTR(staticState);
    return NeverNullTransfer<Machine>(new Machine(StaticState::GetNextId(), protocol, name));
}

Machine::Machine(uint32_t id, IString const& protocol, IString const& name)
    : _MachineName(name), _Protocol(protocol), _id(id), _initialName(name)
{
}

void Machine::ChangeMachineName(IString const& name)
{
    _MachineName.Copy(name);
    _relabelled = true;
}

} // namespace Qorva
