// SharedClusterStorage: one LUN that several monitored machines report, recognised by the key of
// its disks' serial number; its devices share one cluster id, one capacity and one name.
#pragma once

#include <cstdint>

#include "Core/Containers/SimpleList.h"
#include "Core/Framework/DiskSerialNumberTable.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/String.h"
#include "Core/Xml/XmlAttributeValueString.h"

namespace Qorva {

class Device;
class DiskSerialNumber;

// Made by the table's first lookup of its key and kept until the table goes, after its devices.
// Every operation that reads or writes its devices, its flags or their shared-storage fields
// holds the table's lock: discoveries of several targets update storages on several workers.
class SharedClusterStorage : public DiskSerialNumberTable::Entry
{
public:
    SharedClusterStorage(NeverNull<DiskSerialNumberTable> const& table, ConstNeverNull<DiskSerialNumber> const& serial);
    ~SharedClusterStorage() override;

    SharedClusterStorage(SharedClusterStorage const&) = delete;
    SharedClusterStorage& operator=(SharedClusterStorage const&) = delete;

    // Adds the device and checks that the serial number names one disk. NullPtrException
    // "device->_Name.GetPtr()" for a device without a name; nothing is registered then.
    void RegisterDevice(NeverNull<Device> const& device);
    // Removes the device's first entry; a device not registered is ignored.
    void UnregisterDevice(NeverNull<Device> const& device);
    // After the device's capacity was set: shares it with the other devices, or gives each its
    // own values back once the storage is known not to be unique.
    void OnDeviceCapacityUpdate(NeverNull<Device> const& device);
    // The name the device is shown under: its own, or while shared the serial key filtered like
    // a text field (so the element, the record and their pseudonyms agree).
    void GetUnifiedName(String& out, NeverNull<Device> const& device);
    // For a back-end that knows the disk is shared without a trusted serial number.
    void MarkAsSharedClusterStorage();
    // Clears the valid flag of every registered device's serial number; the lock is held.
    void InvalidateAllDeviceSerialNumbers();

    uint32_t GetClusterId() const { return _clusterId; }
    int DeviceCount() const;
    bool IsNotUnique() const;
    IString const& GetKey() const;

private:
    // Step 4 of a capacity update: the devices share the updated one's capacity.
    void ShareCapacity(Device& updated);
    // Each device marked shared gets its own values back.
    void RestoreOwnValues();
    void Distrust();

    SimpleList<Device*> _devices;
    uint32_t _clusterId;
    DiskSerialNumber* _serialNumber;
    DiskSerialNumberTable* _table;
    bool _notUnique;
    bool _markedShared;
    XmlAttributeValueString _unifiedName;
};

// Gives the device the serial number and registers it with the process table's storage for the
// serial's key, if it has one, which then hears of the device's capacity (set it first). The
// caller decides which serials are worth it (the Linux back-end skips short ones).
void AssignSharedSerialNumber(Device& device, DiskSerialNumber const& serialNumber);

} // namespace Qorva
