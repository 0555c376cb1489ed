/*
 * Links devices of different machines that report the same disk serial number and lets them show
 * one capacity, cluster id and name. The table finds or makes one storage per serial key; a device
 * is registered with it and then reports each capacity update, which is copied to its partners.
 * Registration also looks for signs that the serial does not name one disk, and once it finds one
 * the storage stops sharing for good and hands devices their own values back. The storages of a
 * table all use that table's lock, and the private helpers expect it to be held already.
 */
#include "TargetFramework/DataObjects/SharedClusterStorage.h"

#include "Core/Framework/Checks.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/DataObjects/SharedStateAccess.h"
#include "TargetFramework/Framework/Target.h"

namespace Qorva {

namespace {

// A unified name built from device names stops after the name that passes this length.
constexpr int UnifiedNameLength = 42;

} // namespace

// The result is used after the lock is released; that works because a storage stays in the table
// as long as the table exists.
CanBeNull<SharedClusterStorage> DiskSerialNumberTable::Lookup(DiskSerialNumber const& serialNumber)
{
    StackLock guard(_lock);
    return LockedLookup(serialNumber);
}

// The caller must hold the lock: finding no entry and adding one have to be a single step, or two
// threads could each make a storage for the same key.
CanBeNull<SharedClusterStorage> DiskSerialNumberTable::LockedLookup(DiskSerialNumber const& serialNumber)
{
    IString const& key = serialNumber.GetKey();
    // An empty key is no serial at all: HP-UX takes any scsimgr line as the serial, and two
    // hosts with empty serials are not one LUN.
    if (key.GetPtr() == nullptr || key.GetLength() == 0)
        return CanBeNull<SharedClusterStorage>();
    // The downcast relies on the table holding no other kind of Entry than the storages added
    // below.
    if (Entry* found = _storages.GetItem(key))
        return CanBeNull<SharedClusterStorage>(static_cast<SharedClusterStorage*>(found));
    auto* storage = new SharedClusterStorage(NeverNull<DiskSerialNumberTable>(this),
                                             ConstNeverNull<DiskSerialNumber>(&serialNumber));
    // The table takes ownership here; the plain pointer is kept only to return it.
    _storages.Add(key, NeverNullTransfer<Entry>(storage));
    return CanBeNull<SharedClusterStorage>(storage);
}

// Keeps its own clone of the serial number, which the destructor deletes, so the caller's object
// may go away. Each storage uses up one process-wide id, which becomes the cluster id of its
// devices.
SharedClusterStorage::SharedClusterStorage(NeverNull<DiskSerialNumberTable> const& table,
                                           ConstNeverNull<DiskSerialNumber> const& serial)
    : _devices(32), _clusterId(TakeNextId()), _serialNumber(serial->Clone().Release()), _table(table.ptr()),
      _notUnique(false), _markedShared(false)
{
}

SharedClusterStorage::~SharedClusterStorage()
{
    delete _serialNumber;
}

int SharedClusterStorage::DeviceCount() const
{
    StackLock guard(_table->_lock);
    return _devices.Count();
}

bool SharedClusterStorage::IsNotUnique() const
{
    StackLock guard(_table->_lock);
    return _notUnique;
}

// Takes no lock, as the serial number object is not replaced after construction; GetUnifiedName
// and RegisterDevice call this while they hold the lock.
IString const& SharedClusterStorage::GetKey() const
{
    return _serialNumber->GetKey();
}

void SharedClusterStorage::RegisterDevice(NeverNull<Device> const& device)
{
    QORVA_CHECK_PTR(device->_Name.GetPtr());
    StackLock guard(_table->_lock);
    // Added before the checks, so that Distrust also reaches the new device's serial number, and
    // added even to a distrusted storage, so that it is counted and can be unregistered.
    _devices.Add(device.ptr());
    // _notUnique is never cleared, so there is nothing left to check or log.
    if (_notUnique)
        return;
    // One machine showing the same serial on two devices means the serial does not identify a
    // disk. Machines are compared by address, and the device itself is skipped.
    for (Device* other : _devices) {
        if (other == device.ptr() || &other->GetMachine() != &device->GetMachine())
            continue;
        XTrace::Info("Serial number '{0,s}' for device '{1,s}' will not be considered unique as same serial number "
                     "is showing up for multiple devices on this machine.",
                     FormatArgs(GetKey(), device->_Name));
        Distrust();
        return;
    }
    // A back-end's mark overrules only the C: test below; the same-machine test above applies to
    // marked storages too.
    if (_markedShared)
        return;
    if (!device->_Name.Contains("C:"))
        return;
    XTrace::Info("Serial number '{0,s}' for device '{1,s}' will not be considered unique as it contains a C: drive.",
                 FormatArgs(GetKey(), device->_Name));
    Distrust();
}

// Dropping the mark matters as much as setting the flag, since either a valid serial or the mark
// permits sharing. Capacities already shared are not touched here; the next OnDeviceCapacityUpdate
// gives them back.
void SharedClusterStorage::Distrust()
{
    _notUnique = true;
    _markedShared = false;
    InvalidateAllDeviceSerialNumbers();
}

// Sharing ends only when a single device is left: of three sharing devices, removing one leaves
// two that go on sharing, and removing another restores the last.
void SharedClusterStorage::UnregisterDevice(NeverNull<Device> const& device)
{
    StackLock guard(_table->_lock);
    for (int i = 0; i < _devices.Count(); ++i) {
        if (_devices[i] == device.ptr()) {
            _devices.RemoveAt(i);
            // The partner left alone is no longer shared: its capacity is its own again.
            if (_devices.Count() == 1 && _devices[0]->_shared != 0) {
                _devices[0]->_shared = 0;
                _devices[0]->RestoreOwnValues();
            }
            // Leaves at once, because RemoveAt has changed the list this loop is walking.
            return;
        }
    }
}

void SharedClusterStorage::OnDeviceCapacityUpdate(NeverNull<Device> const& device)
{
    // Saved under the lock: another machine's update may copy its capacity into this device
    // at any moment from its registration on.
    StackLock guard(_table->_lock);
    device->SaveOwnValues();
    // Tested before the serial's own valid flag, because Distrust invalidates the devices' serial
    // numbers and not the clone held here.
    if (_notUnique) {
        RestoreOwnValues();
        return;
    }
    // A lone device has no partner to share with and is not flagged as shared.
    if ((_serialNumber->_valid || _markedShared) && _devices.Count() > 1)
        ShareCapacity(*device);
}

void SharedClusterStorage::RestoreOwnValues()
{
    for (Device* device : _devices) {
        if (device->_shared == 0)
            continue;
        device->_shared = 0;
        device->RestoreOwnValues();
    }
}

// The device updated last wins: its block counts replace those of all the others. The updated
// device gets the flag and the cluster id as well, but keeps its own numbers.
void SharedClusterStorage::ShareCapacity(Device& updated)
{
    for (Device* device : _devices) {
        // A device not updated yet keeps what it reported itself before it takes the partner's.
        device->SaveOwnValues();
        // Tested before the flag is set below, so the message appears once per change to shared
        // and not on every update.
        if (device->_shared == 0)
            XTrace::Info("Marking device '{0,s}' target '{1,s}' as shared cluster storage.",
                         FormatArgs(device->_Name, device->GetTarget().GetDisplayName()));
        device->_shared = 1;
        device->_clusterId = _clusterId;
        if (device == &updated)
            continue;
        device->_blocksFree = updated._blocksFree;
        device->_blocks = updated._blocks;
        device->_blocksUsed = updated._blocksUsed;
        // If the updated device has 1000 blocks and this one had saved 990, it now shows 1000 and
        // the difference is logged.
        if (device->_blocks != device->_savedBlocks)
            XTrace::Info("Note:  device '{0,s}' original blocks reported as {1,u64} being set to {2,u64} in shared "
                         "cluster storage context.",
                         FormatArgs(device->_Name, static_cast<unsigned long long>(device->_savedBlocks),
                                    static_cast<unsigned long long>(device->_blocks)));
    }
}

void SharedClusterStorage::GetUnifiedName(String& out, NeverNull<Device> const& device)
{
    StackLock guard(_table->_lock);
    if (device->_shared == 0) {
        out.Copy(device->_Name);
        return;
    }
    IString const& key = GetKey();
    if (key.GetPtr() != nullptr && key.GetLength() > 0) {
        _unifiedName.Copy(key);
    } else {
        // Without a key the distinct device names are joined with spaces. With different names of
        // 20 characters the text grows to 20, 41 and 62; 41 does not pass the limit of 42, so a
        // third name is added, and then the loop stops.
        String names;
        SimpleList<IString const*> seen;
        for (Device* registered : _devices) {
            bool repeated = false;
            for (IString const* name : seen)
                repeated = repeated || name->Compare(registered->_Name) == 0;
            if (repeated)
                continue;
            seen.Add(&registered->_Name);
            names = names.GetLength() == 0 ? String(registered->_Name)
                                           : String(FixedString("{0,s} {1,s}", FormatArgs(names, registered->_Name)));
            if (names.GetLength() > UnifiedNameLength)
                break;
        }
        _unifiedName.CopyStored(names);
    }
    // _unifiedName is one buffer for all devices of the storage, so it must be copied out before
    // the lock is released.
    out.Copy(_unifiedName);
}

// Only sets the flag: sharing starts with the next capacity update that finds at least two
// devices. It does not undo an earlier Distrust, and it spares a device the C: test only if set
// before that device registers.
void SharedClusterStorage::MarkAsSharedClusterStorage()
{
    StackLock guard(_table->_lock);
    _markedShared = true;
}

void AssignSharedSerialNumber(Device& device, DiskSerialNumber const& serialNumber)
{
    CanBeNull<SharedClusterStorage> storage = RequireStaticState()->_diskSerialNumbers.Lookup(serialNumber);
    // Set before registration, which may find the serial not unique and invalidate it; set
    // afterwards, the serial would count as valid again.
    device.SetSerialNumber(serialNumber);
    // An empty key has no storage: the device keeps the serial number but shares nothing.
    if (storage.IsNull())
        return;
    device.RegisterWithSharedClusterDevice(*storage);
    device.UpdateSharedClusterStorage();
}

void SharedClusterStorage::InvalidateAllDeviceSerialNumbers()
{
    for (Device* device : _devices)
        device->InvalidateSerialNumber();
}

} // namespace Qorva
