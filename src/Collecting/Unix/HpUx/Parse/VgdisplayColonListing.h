// VgdisplayColonListing: the output of "vgdisplay -vF" on HP-UX 11.31 (the volume step of the
// discovery), one "key=value" item list a line, items separated by ":":
//     vg_name=/dev/vg00:vg_write_access=read,write:vg_status=available:...:pe_size=8:...
//     lv_name=/dev/vg00/lvol1:lv_status=available/syncd:...
//     pv_name=/dev/disk/disk2_p2:pv_status=available:total_pe=4340:free_pe=982:...
// It tells how many MB of each raw disk the LVM physical volumes use.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Qorva {

struct HpUxPhysicalVolume
{
    // The raw disk it lies on (disk2).
    std::string name;
    // (total - free extents, never below 0) x the group's extent size.
    uint64_t usedMb = 0;
    // usedMb x 1024: what the raw disk's used KB grows by.
    uint64_t usedKb = 0;
};

struct HpUxVolumeGroup
{
    std::string name;
    uint64_t extentMb = 0;
    std::vector<HpUxPhysicalVolume> physicalVolumes;
};

// The lines the back-end logs, in order, with text, detail and value as noted.
enum class HpUxVgdisplayNoteKind
{
    BadItem,            // Error "Unexpected key/value format from vgdisplay: {0,s}" (text: the item)
    MissingVgName,      // Error "Expected vg_name key missing from vgdisplay line: {0,s}" (text: line)
    GroupUnavailable,   // Info "Ignoring volume group '{0,s}' as status is not available." (text: vg_name)
    MissingPeSize,      // Error "Expected pe_size key missing from vgdisplay line: {0,s}" (text: line)
    GroupFound,         // Info "VolumeGroup {0,s} found with PE size of {1,u64} MBs." (text, value)
    UnexpectedLine,     // Info "Unexpected line from vgdisplay.  Expected vg_name=...:  {0,s}" (text: line)
    MissingPvName,      // Error "Expected pv_name key missing from vgdisplay line: {0,s}" (text: line)
    MissingTotalPe,     // Error "Expected total_pe key missing from vgdisplay line: {0,s}" (text: line)
    MissingFreePe,      // Error "Expected free_pe key missing from vgdisplay line: {0,s}" (text: line)
    DiskNotFound,       // Error "RDISK name {0,s} was not found for physical volume: {1,s}" (text: name, detail: line)
    PhysicalVolumeAdded // Info "Adding physical volume '{0,s}' with {1,u64} MBs used to '{2,s}'." (text: pv_name, value: MB, detail: group)
};

struct HpUxVgdisplayNote
{
    HpUxVgdisplayNoteKind kind;
    std::string text;
    std::string detail;
    uint64_t value = 0;
};

struct HpUxVgdisplayListing
{
    std::vector<HpUxVolumeGroup> groups;
    std::vector<HpUxVgdisplayNote> notes;
};

// diskNames: the raw disks found by the disk listing. A group whose vg_status is not exactly
// "available", or that lacks pe_size, is no current group, so the lines after it are
// unexpected. A pv_name value counts up to its first "_" (a partition counts for its disk),
// less "/dev/disk/". Extent counts that do not read are 0; products that no u64 holds stay at
// the largest value.
HpUxVgdisplayListing ParseHpUxVgdisplay(std::vector<std::string> const& lines, std::set<std::string> const& diskNames);

} // namespace Qorva
