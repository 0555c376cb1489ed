#include "TargetFramework/DataObjects/Device.h"

#include "Core/Framework/StaticState.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"

namespace Qorva {

Device::Device(NeverNull<Target> const& target, NeverNull<Machine> const& machine, IString const& name)
    : _Name(name), _id(StaticState::GetNextId()), _clusterId(StaticState::GetNextId()), _target(target.ptr()),
      _machine(machine.ptr())
{
}

Device::~Device()
{
    delete _serialNumber;
}

void Device::SetSerialNumber(DiskSerialNumber const& serialNumber)
{
    DiskSerialNumber* clone = serialNumber.Clone().Release();
    delete _serialNumber;
    _serialNumber = clone;
}

} // namespace Qorva
