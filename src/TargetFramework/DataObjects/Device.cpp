/*
 * Keeps a disk's identity and block counts, takes part in shared cluster storage and writes itself
 * as XML, JSON or a service record. A back-end sets the capacity fields and then notifies the
 * storage, which can save, share or restore them through the private methods; without a
 * registration that notice does nothing. The XML and record writers repair inconsistent counts in
 * the device before writing, while the JSON writer reports the fields as they stand. While
 * registered, the displayed name comes from the storage.
 */
#include "TargetFramework/DataObjects/Device.h"

#include "Core/Framework/XTrace.h"
#include "Core/Json/Json.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "TargetFramework/DataObjects/AnonName.h"
#include "TargetFramework/DataObjects/CustomValueForms.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/SharedClusterStorage.h"
#include "TargetFramework/DataObjects/SharedStateAccess.h"
#include "VmSoap/Ostiv_DiskType_ostivdata.h"

namespace Qorva {

namespace {

String Cut(IString const& text, int length)
{
    return String().TrimAndTrunc(text, length);
}

unsigned long long U64(uint64_t value)
{
    return static_cast<unsigned long long>(value);
}

} // namespace

// Members are initialised in the order the class declares them, not the order listed here; _id
// must stay declared ahead of _clusterId to draw its number first.
Device::Device(NeverNull<Target> const& target, NeverNull<Machine> const& machine, IString const& name)
    : _Name(name), _id(TakeNextId()), _clusterId(TakeNextId()), _target(target.ptr()), _machine(machine.ptr())
{
}

Device::~Device()
{
    // Unregistering comes first, while the serial number and the other members still exist for the
    // storage to look at.
    if (_storage != nullptr) {
        _storage->UnregisterDevice(NeverNull<Device>(this));
        _storage = nullptr;
    }
    delete _serialNumber;
}

void Device::SetSerialNumber(DiskSerialNumber const& serialNumber)
{
    // Cloning before the delete lets a caller pass the very serial number this device holds.
    DiskSerialNumber* clone = serialNumber.Clone().Release();
    delete _serialNumber;
    _serialNumber = clone;
}

// The key stays in the clone, but WrittenSerialKey then returns null, so XML and record omit the
// serial.
void Device::InvalidateSerialNumber()
{
    if (_serialNumber != nullptr)
        _serialNumber->_valid = false;
}

void Device::RegisterWithSharedClusterDevice(SharedClusterStorage& storage)
{
    storage.RegisterDevice(NeverNull<Device>(this));
    _storage = &storage;
}

void Device::UpdateSharedClusterStorage()
{
    if (_storage != nullptr)
        _storage->OnDeviceCapacityUpdate(NeverNull<Device>(this));
}

bool Device::IsClusterDevice() const
{
    // A storage holding only this device doesn't make it a cluster device.
    return _storage != nullptr && _storage->DeviceCount() > 1;
}

void Device::MarkAsFullyUsed()
{
    // With 1000 blocks, 600 used and 400 free become 1000 and 0. All of this is set before the
    // notice, so the storage sees counts that add up.
    _blocksUsed = _blocks;
    _blocksFree = 0;
    UpdateSharedClusterStorage();
}

void Device::CopyDisplayName(String& out)
{
    if (_storage != nullptr)
        _storage->GetUnifiedName(out, NeverNull<Device>(this));
    else
        out.Copy(_Name);
}

void Device::SaveOwnValues()
{
    // The first save wins: once shared values have replaced the live fields, another call must not
    // store them as the device's own.
    if (_saved)
        return;
    _savedBlocks = _blocks;
    _savedBlocksFree = _blocksFree;
    _savedBlocksUsed = _blocksUsed;
    _savedClusterId = _clusterId;
    _saved = true;
}

void Device::RestoreOwnValues()
{
    // Needs an earlier SaveOwnValues; without one the saved fields are still 0 and would wipe the
    // capacity and cluster id. The saved flag stays set.
    _blocks = _savedBlocks;
    _blocksFree = _savedBlocksFree;
    _blocksUsed = _savedBlocksUsed;
    _clusterId = _savedClusterId;
}

void Device::CheckCapacity(IString const& displayName)
{
    // The sum alone isn't enough, because unsigned addition wraps: with 10 blocks, 11 used and
    // 2^64-1 free also add up to 10. The two range tests catch that.
    if (_blocksFree + _blocksUsed == _blocks && _blocksFree <= _blocks && _blocksUsed <= _blocks)
        return;
    XTrace::Error("Sanity check on device '{0,s}' failed with blocks={1,u64} free={2,u64} used={3,u64}.  Correcting.",
                  FormatArgs(displayName, U64(_blocks), U64(_blocksFree), U64(_blocksUsed)));
    // The used count wins and free is derived from it: 100 blocks with 80 used and 30 free become
    // 80 and 20. Capping used first, say 120 to 100, keeps the subtraction from wrapping below
    // zero.
    _blocksUsed = _blocksUsed < _blocks ? _blocksUsed : _blocks;
    _blocksFree = _blocks - _blocksUsed;
}

IString const* Device::WrittenSerialKey() const
{
    // Null stands for no serial number, a cleared valid flag, or a null or empty key; the writers
    // then leave the serial out.
    if (_serialNumber == nullptr || !_serialNumber->_valid)
        return nullptr;
    IString const& key = _serialNumber->GetKey();
    if (key.GetPtr() == nullptr || key.GetLength() == 0)
        return nullptr;
    return &key;
}

void Device::WriteXmlTag(StringCat& text)
{
    // Read once, so that the name, serial, WWN and the choice of custom values to leave out follow
    // the same mode within one element.
    bool const anonymous = IsAnonymousMode();
    String displayName;
    CopyDisplayName(displayName);
    CheckCapacity(displayName);
    AnonName name;
    text.Append("<device name=\"{0,s}\" machineID=\"{1,u}\" id=\"{2,u}\" blockSize=\"{3,u64}\" blocks=\"{4,u64}\" "
                "blocksFree=\"{5,u64}\" blocksUsed=\"{6,u64}\" clusterId=\"{7,u}\" scrubs=\"{8,u}\"",
                FormatArgs(name.Pick(anonymous, AnonName::DISK_FORMAT, displayName), _machine->GetId(), _id,
                           U64(_blockSize), U64(_blocks), U64(_blocksFree), U64(_blocksUsed), _clusterId, _scrubs));
    if (IString const* key = WrittenSerialKey()) {
        // The pseudonym is made from the filtered key here and in FillDisk alike, so both give one
        // serial the same pseudonym.
        XmlAttributeValueString const filtered(*key);
        AnonName serial;
        text.Append(" serialNumber=\"{0,s}\"", FormatArgs(serial.Pick(anonymous, AnonName::BARE_FORMAT, filtered)));
    }
    AnonName wwn;
    text.Append(" vendor=\"{0,s}\" hba=\"{1,s}\" wwn=\"{2,s}\"",
                FormatArgs(_Vendor, _Hba, wwn.Pick(anonymous, AnonName::BARE_FORMAT, _Wwn)));
    // Counts the stored values, not those kept: if anonymous mode leaves all of them out, the
    // element still gets a separate closing tag.
    if (_CustomValues.Count() == 0) {
        text.Append("/>\n");
        return;
    }
    text.Append(">\n");
    AppendCustomElements(text, _CustomValues, AnonymousLeaveOut::Skipped, anonymous, true);
    text.Append("</device>\n");
}

NeverNullTransfer<Json> Device::GetJson(bool anonymous)
{
    String displayName;
    CopyDisplayName(displayName);
    NeverNullTransfer<Json> object = Json::GetRootNode();
    AnonName name;
    object->AddChildPropertyString("name", name.Pick(anonymous, AnonName::DISK_FORMAT, displayName));
    object->AddChildPropertyInt("id", _id);
    object->AddChildPropertyInt("clusterId", _clusterId);
    object->AddChildPropertyString("machineName", _machine->_MachineName);
    // Machine name and id joined by a dot: "db01" with id 7 gives "db01.7".
    object->AddChildPropertyString(
        "serverRef",
        FixedString("{0,s}.{1,n}", FormatArgs(_machine->_MachineName, static_cast<int32_t>(_machine->GetId()))));
    object->AddChildPropertyInt("blockSize", static_cast<int64_t>(_blockSize));
    object->AddChildPropertyInt("blocks", static_cast<int64_t>(_blocks));
    object->AddChildPropertyInt("blocksFree", static_cast<int64_t>(_blocksFree));
    object->AddChildPropertyInt("blocksUsed", static_cast<int64_t>(_blocksUsed));
    object->AddChildPropertyInt("records", _records);
    object->AddChildPropertyString("vendor", _Vendor);
    object->AddChildPropertyString("hba", _Hba);
    AnonName wwn;
    object->AddChildPropertyString("wwn", wwn.Pick(anonymous, AnonName::BARE_FORMAT, _Wwn));
    object->AddChildPropertyBool("isClusterDevice", IsClusterDevice());
    AddCustomArray(*object, "custom", _CustomValues, AnonymousLeaveOut::Skipped, anonymous);
    return object;
}

void Device::FillDisk(NeverNull<Ostiv_DiskType_ostivdata> const& disk)
{
    bool const anonymous = IsAnonymousMode();
    String displayName;
    CopyDisplayName(displayName);
    CheckCapacity(displayName);
    disk->blocks = _blocks;
    disk->blockSize = _blockSize;
    disk->blocksUsed = _blocksUsed;
    disk->clusterId = static_cast<int>(_clusterId);
    disk->id = static_cast<int>(_id);
    // One object serves all three pseudonyms because each result is copied into a String before
    // the next Set overwrites it.
    AnonName pseudonym;
    // Only the plain name needs the 42-character cut; a pseudonym is "Disk " plus 16 characters,
    // 21 in all.
    disk->name = anonymous ? String(pseudonym.Set(AnonName::DISK_FORMAT, displayName)) : Cut(displayName, 42);
    if (IString const* key = WrittenSerialKey()) {
        XmlAttributeValueString const filtered(*key);
        disk->serialNumber = anonymous ? String(pseudonym.Set(AnonName::BARE_FORMAT, filtered)) : Cut(filtered, 100);
    }
    disk->wwn = anonymous ? String(pseudonym.Set(AnonName::BARE_FORMAT, _Wwn)) : String(_Wwn);
    disk->vendor = _Vendor;
    disk->hba = _Hba;
    // Unlike the XML and JSON, the record drops no custom value: in anonymous mode a "skip" value
    // keeps its name with an empty text.
    AddCustomRecords(disk->Custom, _CustomValues, AnonymousLeaveOut::None, anonymous);
}

} // namespace Qorva
