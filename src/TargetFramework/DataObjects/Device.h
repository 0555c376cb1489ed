// Device: the inventory data object of one monitored disk of a machine (identity, capacity and
// serial number so far).
#pragma once

#include <cstdint>

#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/IString.h"
#include "Core/Xml/XmlAttributeValueString.h"

namespace Qorva {

class DiskSerialNumber;
class Machine;
class Target;

// Belongs to its target (and the target's machine); filled during discovery on a pool thread,
// read afterwards.
class Device
{
public:
    // Takes the id and then the cluster id from the shared state.
    Device(NeverNull<Target> const& target, NeverNull<Machine> const& machine, IString const& name);
    Device(Device const&) = delete;
    Device& operator=(Device const&) = delete;
    ~Device();

    // Keeps a clone; the one held before is deleted.
    void SetSerialNumber(DiskSerialNumber const& serialNumber);
    // The serial number held, or none.
    DiskSerialNumber const* GetSerialNumber() const { return _serialNumber; }

    uint32_t GetId() const { return _id; }
    uint32_t GetClusterId() const { return _clusterId; }
    Target& GetTarget() const { return *_target; }
    Machine& GetMachine() const { return *_machine; }

    XmlAttributeValueString _Name;
    // Capacity in blocks of _blockSize bytes (512 on Linux).
    uint64_t _blockSize = 0;
    uint64_t _blocks = 0;
    uint64_t _blocksFree = 0;
    uint64_t _blocksUsed = 0;

private:
    uint32_t _id;
    uint32_t _clusterId;
    Target* _target;
    Machine* _machine;
    DiskSerialNumber* _serialNumber = nullptr;
};

} // namespace Qorva
