/*
 * Builds one record per block device by reading its sysfs entry through the target's file and
 * directory objects. The constructor runs the steps in a fixed order: names and paths first, then
 * the stat file, which may shorten the name, then the size, and last the optional device-mapper
 * texts, slaves and partitions. A failure in the first steps clears valid and ends the reading,
 * while the optional ones just leave their fields unfilled. Partitions point back to their device
 * and take their paths from it, so they are read once its paths are final.
 */
#include "Collecting/Unix/Linux/SysBlockDevice.h"

#include <memory>
#include <string>

#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Collecting/Unix/Linux/Parse/SysBlockEntryName.h"
#include "Collecting/Unix/Linux/Parse/SysBlockStat.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellDirectoryBase.h"
#include "Core/OS/Linux/ShellFileBase.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {
namespace {

// Gives a new file object per call, owned by the caller, so no open file is shared between two
// reads.
std::unique_ptr<ShellFileBase> FileOf(LinuxSysStats& owner)
{
    return std::unique_ptr<ShellFileBase>(owner.GetTarget().AllocShellFileBase().Release());
}

// The first line of a file that exists with read access and opens.
bool ReadFirstLine(LinuxSysStats& owner, IString const& path, String& line)
{
    // The order matters: each step runs only if the one before succeeded, so a file that is absent
    // is never opened.
    std::unique_ptr<ShellFileBase> file = FileOf(owner);
    return file->DoesExistWithReadAccess(path) && file->Open(path) == 0 && file->ReadLine(line);
}

// A size file's block count, or false (logged) when it cannot be read.
bool ReadSizeFile(LinuxSysStats& owner, IString const& path, uint64_t& blocks)
{
    String line;
    // On failure blocks is left as it was, which for both callers is the field's initial 0.
    if (!ReadFirstLine(owner, path, line)) {
        XTrace::Info("{0,s} was not found.", FormatArgs(path));
        return false;
    }
    blocks = ParseSysBlockSizeLine(line);
    return true;
}

} // namespace

// Keeps plain pointers to owner and device without owning them, so both must outlive the
// partition. The device's sysfsPath is read here and must already be settled.
LinuxPartition::LinuxPartition(NeverNull<LinuxSysStats> const& owner, IString const& name,
                               NeverNull<SysBlockDevice> const& device, IString const& devicePath)
    : owner(owner.ptr()), name(name), device(device.ptr()),
      statPath("{0,s}/{1,s}/stat", FormatArgs(device->sysfsPath, name)), devicePath(devicePath)
{
    // The result is deliberately unused: unlike a device, a partition is not dropped for want of a
    // size.
    ReadSizeFile(*owner, FixedString("{0,s}/{1,s}/size", FormatArgs(device->sysfsPath, name)), sizeBlocks);
}

SysBlockDevice::SysBlockDevice(NeverNull<LinuxSysStats> const& owner, IString const& entryName) : owner(owner.ptr())
{
    SetName(entryName);
    // Decided by the name alone: such an entry costs the host no access.
    if (IsDroppedBlockEntryName(string_span(entryName))) {
        valid = false;
        return;
    }
    // FindStatFile must come first, since it may shorten the name from which ReadSize and the
    // later steps build their paths.
    if (!FindStatFile() || !ReadSize()) {
        valid = false;
        return;
    }
    ReadDmFiles();
    ReadSlaves();
    ReadPartitions(entryName);
}

// The copy's name is the serial number while its paths still lead to the source's entry, so a path
// must not be rebuilt from the copy's name. Members missing from the list take their defaults;
// partitions in particular point back to the source.
SysBlockDevice::SysBlockDevice(SysBlockDevice const& source)
    : owner(source.owner), name(source.serialNumber), devicePath(source.devicePath), sysfsPath(source.sysfsPath),
      statPath(source.statPath), valid(source.valid), sizeBlocks(source.sizeBlocks), usedBlocks(source.usedBlocks),
      isSlave(source.isSlave), hasUsage(source.hasUsage), useDmName(source.useDmName),
      serialNumber(source.serialNumber), isXenSr(source.isXenSr), inLvm(source.inLvm)
{
}

IString const& SysBlockDevice::GetDisplayName() const
{
    // The flag alone is not enough: a null dmName falls back to the entry name. The returned
    // reference lives only as long as this record.
    if (useDmName && !dmName.IsNull())
        return dmName;
    return name;
}

// Sets the name and all three paths together, so they cannot disagree when FindStatFile tries a
// shorter name.
void SysBlockDevice::SetName(IString const& entryName)
{
    String const& root = owner->GetSysfsRoot();
    name = FixedString(entryName);
    devicePath = FixedString("/dev/{0,s}", FormatArgs(entryName));
    sysfsPath = FixedString("{0,s}/block/{1,s}", FormatArgs(root, entryName));
    statPath = FixedString("{0,s}/block/{1,s}/stat", FormatArgs(root, entryName));
}

bool SysBlockDevice::FindStatFile()
{
    // Some kernels show a device whose name ends in '@' while its files stand under the name
    // without it: shorten until a stat file answers.
    for (;;) {
        XTrace::Info("Checking access for path {0,s} ...", FormatArgs(statPath));
        if (FileOf(*owner)->DoesExistWithReadAccess(statPath))
            return true;
        XTrace::Info("No stat file.");
        // Only a trailing '@' earns another try, so the loop ends: "sda@@" is tried as "sda@@",
        // "sda@" and "sda". The empty-name test keeps the length below from going under zero.
        if (!statPath.EndsWith(String("@/stat")) || name.empty())
            return false;
        // The shortened text is a separate copy, made before SetName overwrites name.
        SetName(String(std::string(name.GetPtr(), name.GetLength() - 1)));
    }
}

bool SysBlockDevice::ReadSize()
{
    return ReadSizeFile(*owner, FixedString("{0,s}/block/{1,s}/size", FormatArgs(owner->GetSysfsRoot(), name)),
                        sizeBlocks);
}

// Both files are optional, and each field is assigned only after a successful read, so a failed
// one cannot pass on the other's text.
void SysBlockDevice::ReadDmFiles()
{
    String const& root = owner->GetSysfsRoot();
    String line;
    if (ReadFirstLine(*owner, FixedString("{0,s}/block/{1,s}/dm/name", FormatArgs(root, name)), line)) {
        dmName = line;
        XTrace::Info("Device maps to name {0,s}.", FormatArgs(dmName));
    }
    if (ReadFirstLine(*owner, FixedString("{0,s}/block/{1,s}/dm/uuid", FormatArgs(root, name)), line)) {
        dmUuid = line;
        XTrace::Info("Device UUID {0,s}.", FormatArgs(dmUuid));
    }
}

void SysBlockDevice::ReadSlaves()
{
    FixedString const folder("{0,s}/block/{1,s}/slaves", FormatArgs(owner->GetSysfsRoot(), name));
    std::unique_ptr<ShellDirectoryBase> directory(owner->GetTarget().AllocShellDirectoryBase().Release());
    // A missing or unopenable folder means no slaves, not a failed record.
    if (!directory->DoesExistWithReadAccess(folder) || directory->Open(folder) != 0)
        return;
    String entry;
    while (directory->GetNextEntry(entry)) {
        if (entry.empty() || entry.Compare(".") == 0 || entry.Compare("..") == 0)
            continue;
        XTrace::Info("Slave device: {0,s}", FormatArgs(entry));
        // Each name gets its own String, because entry is filled again on the next turn.
        slaves.Add(new String(entry));
    }
}

void SysBlockDevice::ReadPartitions(IString const& entryName)
{
    std::unique_ptr<ShellDirectoryBase> directory(owner->GetTarget().AllocShellDirectoryBase().Release());
    if (directory->Open(sysfsPath) != 0)
        return;
    String entry;
    while (directory->GetNextEntry(entry)) {
        // The folder also holds attributes such as "stat" and "size"; partitions are told apart by
        // beginning with the device's name, as "sda1" does under "sda".
        if (entry.empty() || !entry.BeginsWith(entryName))
            continue;
        FixedString const path("/dev/{0,s}", FormatArgs(entry));
        // A matching entry becomes a partition only if its device node exists.
        if (FileOf(*owner)->DoesExist(path)) {
            // The partition stores this, so the record must stay at its address while its
            // partitions are in use.
            partitions.Add(
                new LinuxPartition(NeverNull<LinuxSysStats>(owner), entry, NeverNull<SysBlockDevice>(this), path));
            XTrace::Info("Adding partition {0,s}", FormatArgs(entry));
            continue;
        }
        // Sysfs writes '!' where a device name has '/'. The literal path is tried first, so only
        // names with a '!' cost a second lookup.
        if (!path.Contains("!"))
            continue;
        std::string replaced(path.GetPtr(), path.GetLength());
        for (char& c : replaced)
            if (c == '!')
                c = '/';
        String const slashed(replaced);
        if (!FileOf(*owner)->DoesExist(slashed))
            continue;
        partitions.Add(
            new LinuxPartition(NeverNull<LinuxSysStats>(owner), entry, NeverNull<SysBlockDevice>(this), slashed));
        XTrace::Info("Adding partition {0,s} using '!' => '/' replacement", FormatArgs(entry));
    }
}

// Compares with the name as FindStatFile left it, which may be shorter than the listed entry. The
// pointer refers to the list's own record.
SysBlockDevice* FindSysBlockDevice(List<SysBlockDevice> const& devices, IString const& name)
{
    for (int i = 0; i < devices.Count(); ++i)
        if (devices[i]->name.Compare(name) == 0)
            return devices[i];
    return nullptr;
}

} // namespace Qorva
