// VxdiskListing: the Veritas volume-manager listings of the Solaris disk discovery (optional
// on a host): "vxdisk list" (DEVICE TYPE DISK GROUP STATUS, after a header line), the
// per-device "vxdisk list 'DEVICE'" (its guid and, in its multipathing section, one path a
// line: "c1t0d0s2 state=enabled"), the disk-group directory "ls -la /dev/vx/dsk | awk
// '{ print $9, $10, $11 }'" (entry, arrow, link target: on a real host one directory a disk
// group, its volumes the block devices inside, and the odd link such as "bootdg -> rootdg"), and
// the sizes of the df file systems that lie on a Veritas disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Collecting/Unix/Solaris/Parse/SolarisDfListing.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

// No first line, or one containing "command not found": Info "Veritas vxdisk is not
// installed." and an empty, successful listing.
bool VxdiskNotInstalled(std::vector<std::string> const& lines);

struct VxdiskRow
{
    std::string device;
    std::string type;
    // A DISK or GROUP column of "-" holds the device name.
    std::string disk;
    std::string group;
};

// A line after the header: its first four words (each at most 255 bytes). False for fewer:
// Error "Unexpected response from vxdisk list command: '{0,s}'" with the line.
bool ParseVxdiskListLine(string_span line, VxdiskRow& row);

struct VeritasSubDevice
{
    std::string ctdName;
    int32_t slice = 0;
    bool hasSlice = false;
};

struct VxdiskDeviceDetail
{
    // The rest of the "guid:" line, trimmed; empty when there was none.
    std::string guid;
    // Info "Path: {0,s}" with each ctd name, in listing order.
    std::vector<VeritasSubDevice> paths;
};

// A line without a colon whose first word is a ctd name is a path. Only the first word is
// read, so a path printed without a slice ("c1t0d0 state=enabled") is still its disk's name.
VxdiskDeviceDetail ParseVxdiskDevice(std::vector<std::string> const& lines);

struct VxDskMapping
{
    // "/dev/vx/dsk/", the entry's name and a "/": the start of the block devices' paths of the
    // volumes inside (a df file system such as "/dev/vx/dsk/datadg/vol01").
    std::string path;
    // The entry's own name - a disk group, whose directory holds its volumes - or its link
    // target: another group's name ("bootdg -> rootdg"), or a device's name and a "/".
    std::string target;
};

enum class VxDskEntryKind
{
    // An empty line, one beginning "./" or "../", or the directory's own "." and "..": no log
    // line.
    Skipped,
    // Logged (Info "/dev/vx/dsk: {0,s}" with the line) without a mapping.
    Listed,
    // Logged as Listed, and mapping filled.
    Mapping,
};

// "%255s %7s %255s": one word maps the entry to itself; three with "->" in the middle map it
// to the link target.
VxDskEntryKind ParseVxDskEntry(string_span line, VxDskMapping& mapping);

struct VeritasFileSystemUse
{
    uint64_t sizeKb = 0;
    uint64_t usedKb = 0;
    // For Info "Mapping Veritas device {0,s} to file system {1,s}" (device, path), in order.
    std::vector<std::string> mappedPaths;
};

// One Veritas disk as "vxdisk list" names it, and how many disks its group holds.
struct VeritasDiskOfGroup
{
    std::string device;
    std::string group;
    // At least 1.
    uint64_t disksInGroup = 1;
};

// For every df Veritas file system and every mapping whose path begins the file system's name:
// the file system's size and used KB when the mapping's target is the disk's group (its volumes
// lie on the group's disks, so each disk counts an equal share of them) or "{device}/" (the
// whole of them). Sums that no u64 holds stay at the largest value.
VeritasFileSystemUse SumVeritasFileSystems(VeritasDiskOfGroup const& disk,
                                           std::vector<SolarisVxDevice> const& fileSystems,
                                           std::vector<VxDskMapping> const& mappings);

} // namespace Qorva
