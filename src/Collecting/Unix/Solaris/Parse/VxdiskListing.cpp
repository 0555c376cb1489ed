/*
 * Reads the Veritas listings and works out how much file system space falls on one disk. Rows of
 * the disk list supply device and group names, directory entries supply path-to-target mappings,
 * and SumVeritasFileSystems joins both with the file systems df reported. The join compares text
 * exactly, so the trailing slashes on paths and device targets matter.
 */
#include "Collecting/Unix/Solaris/Parse/VxdiskListing.h"

#include <limits>

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"
#include "Collecting/Unix/Solaris/Parse/SolarisDiskName.h"

namespace Qorva {

namespace {

constexpr size_t WordLimit = 255;

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    // Compares against the room left before adding, since the sum itself would wrap around.
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

} // namespace

bool VxdiskNotInstalled(std::vector<std::string> const& lines)
{
    return lines.empty() || string_span(lines.front()).contains("command not found");
}

bool ParseVxdiskListLine(string_span line, VxdiskRow& row)
{
    ScanCursor cursor(line);
    string_span device;
    string_span type;
    string_span disk;
    string_span group;
    if (!cursor.Word(device, WordLimit) || !cursor.Word(type, WordLimit) || !cursor.Word(disk, WordLimit) ||
        !cursor.Word(group, WordLimit))
        return false;
    row.device = device.std_str();
    row.type = type.std_str();
    // The device must be stored first, because a "-" in either column takes its value. A disk
    // outside any group thus gets its own device name as its group.
    row.disk = disk == "-" ? row.device : disk.std_str();
    row.group = group == "-" ? row.device : group.std_str();
    return true;
}

VxdiskDeviceDetail ParseVxdiskDevice(std::vector<std::string> const& lines)
{
    VxdiskDeviceDetail detail;
    for (std::string const& raw : lines) {
        string_span const line = raw;
        // Handled before the colon test below, which would otherwise discard this line.
        if (line.starts_with("guid:")) {
            detail.guid = line.substring(5).trim(LineBlanks).std_str();
            continue;
        }
        if (line.contains(":"))
            continue;
        string_span word;
        SolarisDiskName disk;
        // An indented line is never a path.
        if (ScanCursor::IsBlank(line.first()) || !ScanCursor(line).Word(word, WordLimit) ||
            !ParseSolarisDisk(word, false, disk))
            continue;
        // The slice and its flag are kept beside the name, so "c1t0d0s2 state=enabled" gives
        // c1t0d0 with slice 2.
        detail.paths.push_back(VeritasSubDevice{std::move(disk.ctdName), disk.slice, disk.hasSlice});
    }
    return detail;
}

VxDskEntryKind ParseVxDskEntry(string_span line, VxDskMapping& mapping)
{
    if (line.empty() || line.starts_with("./") || line.starts_with("../"))
        return VxDskEntryKind::Skipped;
    ScanCursor cursor(line);
    string_span entry;
    string_span arrow;
    string_span target;
    // A line of blanks is not empty and so gets this far; it is listed without a mapping.
    if (!cursor.Word(entry, WordLimit))
        return VxDskEntryKind::Listed;
    if (entry == "." || entry == "..")
        return VxDskEntryKind::Skipped;
    // Ends in "/": a group "datadg" must not take in the volumes of "datadg2".
    std::string path = "/dev/vx/dsk/" + entry.std_str();
    if (path.back() != '/')
        path += '/';
    // A single word maps to itself: "datadg" gives the path "/dev/vx/dsk/datadg/" and the target
    // "datadg".
    if (cursor.Rest().trim(LineBlanks).empty()) {
        mapping = VxDskMapping{std::move(path), entry.std_str()};
        return VxDskEntryKind::Mapping;
    }
    if (!cursor.Word(arrow, 7) || arrow != "->" || !cursor.Word(target, WordLimit))
        return VxDskEntryKind::Listed;
    // For "bootdg -> rootdg" the path keeps the link's name and the target is "rootdg", so file
    // systems mounted through the link count towards the group it points to.
    mapping = VxDskMapping{std::move(path), target.std_str()};
    return VxDskEntryKind::Mapping;
}

VeritasFileSystemUse SumVeritasFileSystems(VeritasDiskOfGroup const& disk,
                                           std::vector<SolarisVxDevice> const& fileSystems,
                                           std::vector<VxDskMapping> const& mappings)
{
    // The slash keeps a device target distinct from a group of the same name, which is what a disk
    // without a group is given.
    std::string const deviceTarget = disk.device + "/";
    // Guards the division below against a group count of 0.
    uint64_t const shares = disk.disksInGroup == 0 ? 1 : disk.disksInGroup;
    VeritasFileSystemUse use;
    for (SolarisVxDevice const& fileSystem : fileSystems) {
        for (VxDskMapping const& mapping : mappings) {
            if (!string_span(fileSystem.name).starts_with(mapping.path))
                continue;
            uint64_t divisor = 1;
            // A group's file system is split evenly, so 300 KB over 3 disks adds 100 to this disk,
            // while one on the device itself counts whole.
            if (mapping.target == disk.group)
                divisor = shares;
            else if (mapping.target != deviceTarget)
                continue;
            // The division drops the remainder: 100 KB over 3 disks adds 33 for each, so the
            // shares can add up to slightly less than the file system.
            use.sizeKb = SaturatingAdd(use.sizeKb, fileSystem.sizeKb / divisor);
            use.usedKb = SaturatingAdd(use.usedKb, fileSystem.usedKb / divisor);
            use.mappedPaths.push_back(mapping.path);
        }
    }
    return use;
}

} // namespace Qorva
