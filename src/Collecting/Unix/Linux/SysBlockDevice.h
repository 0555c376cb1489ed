// SysBlockDevice and LinuxPartition: the records the Linux disk discovery builds for the entries
// of the host's sysfs block directory and their partitions (read through the target's shell, so
// the local machine and a remote host alike). They live for one discovery only; what it keeps is
// copied into the polled disks.
#pragma once

#include <cstdint>

#include "Core/Containers/List.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"

namespace Qorva {

class LinuxSysStats;
class SysBlockDevice;

// Sizes are counts of 512-byte blocks.
class LinuxPartition
{
public:
    // Reads "{device sysfs path}/{name}/size"; a missing, unreadable or empty file is logged and
    // leaves the size 0 (the partition is kept).
    LinuxPartition(NeverNull<LinuxSysStats> const& owner, IString const& name, NeverNull<SysBlockDevice> const& device,
                   IString const& devicePath);
    LinuxPartition(LinuxPartition const&) = delete;
    LinuxPartition& operator=(LinuxPartition const&) = delete;

    LinuxSysStats* owner;
    String name;
    SysBlockDevice* device;
    FixedString statPath;
    // "/dev/{name}", or with every '!' turned into '/' (cciss!c0d0p1 is /dev/cciss/c0d0p1).
    FixedString devicePath;
    bool isDmSlave = false;
    uint64_t sizeBlocks = 0;
    bool mounted = false;
};

class SysBlockDevice
{
public:
    // Reads the entry's files; a dropped name, a missing stat or size file leave valid false
    // (the caller deletes such a record). Never throws for what the host answers.
    SysBlockDevice(NeverNull<LinuxSysStats> const& owner, IString const& entryName);
    // The combined device of a serial group: named by the source's serial number, with the
    // source's paths, size and flags, and no dm texts, lists or pointers.
    SysBlockDevice(SysBlockDevice const& source);
    SysBlockDevice& operator=(SysBlockDevice const&) = delete;
    ~SysBlockDevice() = default;

    // The dm name when it is to be shown and known, else the entry name.
    IString const& GetDisplayName() const;

    LinuxSysStats* owner;
    FixedString name;
    FixedString devicePath;
    FixedString sysfsPath;
    FixedString statPath;
    bool valid = true;
    uint64_t sizeBlocks = 0;
    uint64_t usedBlocks = 0;
    String dmName;
    List<String> slaves;
    bool isSlave = false;
    List<LinuxPartition> partitions;
    bool hasUsage = false;
    bool useDmName = false;
    SysBlockDevice* singleSlave = nullptr;
    SysBlockDevice* singleSlaveDisk = nullptr;
    SimpleList<SysBlockDevice*> paths;
    String dmUuid;
    String serialNumber;
    bool isXenSr = false;
    bool inLvm = false;

private:
    void SetName(IString const& entryName);
    // Step by step; false when the record is to be dropped.
    bool FindStatFile();
    bool ReadSize();
    void ReadDmFiles();
    void ReadSlaves();
    void ReadPartitions(IString const& entryName);
};

// The first device named exactly so, or null.
SysBlockDevice* FindSysBlockDevice(List<SysBlockDevice> const& devices, IString const& name);

} // namespace Qorva
