// Device: the inventory data object of one monitored disk of a machine - identity, capacity,
// the shared-storage bookkeeping and custom values, with its XML element, JSON object and
// service record.
#pragma once

#include <cstdint>

#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/StringCat.h"
#include "Core/Xml/XmlAttributeValueString.h"
#include "TargetFramework/DataObjects/CustomKeyValue.h"

namespace Qorva {

class DiskSerialNumber;
class Json;
class Machine;
class Ostiv_DiskType_ostivdata;
class SharedClusterStorage;
class Target;

// Belongs to its target (and the target's machine); filled during discovery on a pool thread,
// written afterwards by the log writer, the main thread and the web-service client. It has no
// lock: its shared storage serialises the capacity and saved fields under the table's lock.
class Device
{
public:
    // Takes the id and then the cluster id from the shared state.
    Device(NeverNull<Target> const& target, NeverNull<Machine> const& machine, IString const& name);
    Device(Device const&) = delete;
    Device& operator=(Device const&) = delete;
    // Leaves its shared storage first.
    ~Device();

    // Keeps a clone; the one held before is deleted.
    void SetSerialNumber(DiskSerialNumber const& serialNumber);
    // The serial number held, or none.
    DiskSerialNumber const* GetSerialNumber() const { return _serialNumber; }
    // Clears the held clone's valid flag (shared storage found the serial not unique).
    void InvalidateSerialNumber();

    void RegisterWithSharedClusterDevice(SharedClusterStorage& storage);
    // After the back-end set the capacity: lets the shared storage share or restore it.
    void UpdateSharedClusterStorage();
    // Registered with a storage that holds more than one device.
    bool IsClusterDevice() const;
    // Used becomes the whole capacity, free 0; then the shared storage hears of it.
    void MarkAsFullyUsed();
    // The storage's unified name while registered, else the device's own name.
    void CopyDisplayName(String& out);

    // The "device" element; corrects the capacity first.
    void WriteXmlTag(StringCat& text);
    NeverNullTransfer<Json> GetJson(bool anonymous);
    // The disk record of the discovery list; corrects the capacity first.
    void FillDisk(NeverNull<Ostiv_DiskType_ostivdata> const& disk);

    uint32_t GetId() const { return _id; }
    uint32_t GetClusterId() const { return _clusterId; }
    Target& GetTarget() const { return *_target; }
    Machine& GetMachine() const { return *_machine; }
    SharedClusterStorage* GetSharedClusterStorage() const { return _storage; }
    bool IsShared() const { return _shared != 0; }
    bool HasSavedValues() const { return _saved; }
    uint64_t GetSavedBlocks() const { return _savedBlocks; }
    uint32_t GetSavedClusterId() const { return _savedClusterId; }

    XmlAttributeValueString _Name;
    // Capacity in blocks of _blockSize bytes (512 on Linux).
    uint64_t _blockSize = 0;
    uint64_t _blocks = 0;
    uint64_t _blocksFree = 0;
    uint64_t _blocksUsed = 0;
    // Samples whose implausible values the application replaced, and samples written.
    uint32_t _scrubs = 0;
    int32_t _records = 0;
    List<CustomKeyValue> _CustomValues;
    XmlAttributeValueString _Vendor;
    XmlAttributeValueString _Hba;
    XmlAttributeValueString _Wwn;

private:
    friend class SharedClusterStorage;

    // Free and used made to add up to the capacity, with one Error line when they did not.
    void CheckCapacity(IString const& displayName);
    // The serial key to write, or null when the device holds no trusted serial with a key.
    IString const* WrittenSerialKey() const;
    // The capacity and cluster id the device reported itself, once (storage lock held).
    void SaveOwnValues();
    void RestoreOwnValues();

    uint32_t _id;
    uint32_t _clusterId;
    Target* _target;
    Machine* _machine;
    uint64_t _savedBlocks = 0;
    uint64_t _savedBlocksFree = 0;
    uint64_t _savedBlocksUsed = 0;
    uint32_t _savedClusterId = 0;
    bool _saved = false;
    int32_t _shared = 0;
    SharedClusterStorage* _storage = nullptr;
    DiskSerialNumber* _serialNumber = nullptr;
};

} // namespace Qorva
