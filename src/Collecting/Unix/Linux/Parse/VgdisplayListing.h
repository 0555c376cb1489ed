// The verbose volume-group listing, "vgdisplay -v" (run with sudo; the caller trims the sudo
// prompt from the first line): volume groups with their logical and physical volumes. Used by
// the LVM step of the Linux disk discovery, which files the volumes under their mapper paths
// (DevMapperName) and dm nodes.
//
// Keys begin with two blanks; section heads are whole lines:
//     --- Volume group ---            --- Logical volume ---          --- Physical volumes ---
//     VG Name  vg00                   LV Name  root (or /dev/vg00/root)  PV Name  /dev/sda2
//     PE Size  4.00 MiB               LV Size  <7.50 GiB              Total PE / Free PE  10 / 4
//                                     Block device  253:5
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qorva {

struct VgdisplayVolume
{
    std::string name;
    // "dm-{minor}" from "  Block device"; empty when the listing gave none.
    std::string dmName;
    uint64_t sizeBlocks = 0;
};

struct VgdisplayPhysicalVolume
{
    std::string name;
    // The extent counts times the group's extent size as known at the "Total PE" line.
    uint64_t totalBlocks = 0;
    uint64_t freeBlocks = 0;
};

struct VgdisplayGroup
{
    std::string name;
    // 0 until a "  PE Size" line sets it.
    uint64_t extentSizeBlocks = 0;
    std::vector<VgdisplayVolume> volumes;
    std::vector<VgdisplayPhysicalVolume> physicalVolumes;
};

// The lines the back-end logs, in listing order, each with its values.
enum class VgdisplayNoteKind
{
    GroupName,                // Info "LVM Group: {0,s}" (text)
    ExtentSize,               // Info "LVM Group {0,s} PE Size {1,u64} blocks" (text, blocks)
    ExtentSizeNotInMegabytes, // Error "LVM Group PE Size is not in MBs: {0,s}" (text: the line)
    UnexpectedSizeUnit,       // Error "Unexpected lvm size unit: {0,s}" (text: the line)
    VolumeName,               // Info "LVM Volume: {0,s}" (text)
    PhysicalVolumeName,       // Info "LVM Physical Volume: {0,s}" (text)
    BlockDevice,              // Info "LVM {0,s} maps to {1,s}" (text: volume name, detail: dm name)
};

struct VgdisplayNote
{
    VgdisplayNoteKind kind;
    std::string text;
    std::string detail;
    uint64_t blocks = 0;
};

struct VgdisplayListing
{
    std::vector<VgdisplayGroup> groups;
    std::vector<VgdisplayNote> notes;
};

// Sizes are 512-byte blocks: MB/MiB, GB/GiB and TB/TiB are all powers of 1024 bytes. A size
// that cannot be read (such as "<7.50 GiB") is 0; so are the extent counts of a group whose
// "  PE Size" line had not come yet. A key outside its section is ignored.
VgdisplayListing ParseVgdisplay(std::vector<std::string> const& lines);

} // namespace Qorva
