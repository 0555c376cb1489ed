// What the disk discovery suite and the host probe's tests share: recorded Linux hosts stated
// as their sysfs block entries, df lines and tool answers, and a discovery's disks as one line
// each ("NAME blocks=B used=U serial=S paths=P,Q", "-" for none).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/LinuxSysStatsDisk.h"
#include "Core/Strings/String.h"
#include "Support/RecordedHostFolder.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva::Test {

// One entry of the block directory. Sizes are 512-byte blocks.
struct BlockEntry
{
    std::string name;
    uint64_t sizeBlocks = 4194304;
    std::vector<std::string> partitions = {};
    std::vector<std::string> slaves = {};
    std::string dmName = "";
    std::string dmUuid = "";
    std::string stat = "0 0 0 0 0 0 0 0 0 0 0";
};

// The entries under {sysfs}/block, each partition with a size and a /dev node ('!' in a name
// is a '/' under /dev, as for cciss!c0d0p1).
inline void AddBlockEntries(RecordedHostFolder& folder, std::vector<BlockEntry> const& entries,
                            std::string const& sysfs = "/sys")
{
    folder.Directory(sysfs + "/block");
    for (BlockEntry const& e : entries) {
        std::string const base = sysfs + "/block/" + e.name;
        folder.File(base + "/stat", e.stat + "\n");
        folder.File(base + "/size", std::to_string(e.sizeBlocks) + "\n");
        if (!e.dmName.empty())
            folder.File(base + "/dm/name", e.dmName + "\n");
        if (!e.dmUuid.empty())
            folder.File(base + "/dm/uuid", e.dmUuid + "\n");
        if (!e.slaves.empty())
            folder.Directory(base + "/slaves");
        for (std::string const& slave : e.slaves)
            folder.File(base + "/slaves/" + slave, "");
        for (std::string const& partition : e.partitions) {
            folder.File(base + "/" + partition + "/size", std::to_string(e.sizeBlocks / 4) + "\n");
            folder.File(base + "/" + partition + "/stat", e.stat + "\n");
            std::string node = partition;
            std::replace(node.begin(), node.end(), '!', '/');
            folder.File("/dev/" + node, "");
        }
    }
}

// A line of {"df", "-lPT"} or {"df", "-lPaT"}; counts in 1024-byte blocks.
inline std::string DfLine(std::string const& fileSystem, std::string const& type, uint64_t sizeK, uint64_t usedK,
                          std::string const& mountPoint)
{
    return fileSystem + " " + type + " " + std::to_string(sizeK) + " " + std::to_string(usedK) + " " +
           std::to_string(sizeK - usedK) + " 10% " + mountPoint;
}

inline std::string const DfHeaderLine = "Filesystem     Type     1024-blocks    Used Available Capacity Mounted on";

// The target's disks in its order.
inline std::vector<std::string> DiskLines(UnixTarget& target)
{
    std::vector<std::string> lines;
    for (int i = 0; i < target._disks.Count(); ++i) {
        auto* disk = static_cast<LinuxSysStatsDisk*>(target._disks[i]);
        DiskSerialNumber const* serial = disk->device.GetSerialNumber();
        std::string paths;
        for (int p = 0; p < disk->pathDisks.Count(); ++p)
            paths += (paths.empty() ? "" : ",") + Text(disk->pathDisks[p]->name);
        lines.push_back(Text(disk->name) + " blocks=" + std::to_string(disk->device._blocks) +
                        " used=" + std::to_string(disk->device._blocksUsed) +
                        " serial=" + (serial ? Text(serial->GetKey()) : "-") + " paths=" + (paths.empty() ? "-" : paths));
    }
    return lines;
}

} // namespace Qorva::Test
