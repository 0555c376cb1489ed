// VirshListing: the libvirt answers of the KVM guest inventory (the last step of GetCpuInfo):
// "virsh --readonly list --all --uuid", "virsh --readonly dominfo UUID | grep ... | awk" (five
// values by position), "virsh --readonly domblklist UUID | awk '{ print $1}'" and "virsh
// --readonly domblkinfo UUID TARGET | awk -F':' '{ print $2 }'".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct VirshGuestList
{
    // The guest UUIDs before the first error line, empty lines skipped.
    std::vector<std::string> uuids;
    // A line holding "not found", "virsh dominfo error", "Error" or "error" ended the listing:
    // the host is then not marked as hosting VMs.
    bool endedOnError = false;
};

VirshGuestList ParseVirshGuestList(std::vector<std::string> const& lines);

struct VirshDomInfo
{
    std::string name;
    bool running = false;
    int32_t vcpus = 0;
    // Bytes.
    uint64_t memory = 0;
    uint64_t memoryUsed = 0;
    // Memory lines (trimmed) whose unit word is none of KiB, KB, MiB, MB, GiB, GB in any case:
    // "Unexpected KVM virtual machine memory format: {0,s}"; their field stays 0.
    std::vector<std::string> badMemoryLines;
};

// Lines by position: name, state, CPUs, max memory, used memory. Without a second or third line
// the reading ends and the guest keeps what it has.
VirshDomInfo ParseVirshDomInfo(std::vector<std::string> const& lines);

// A memory figure such as "2097152 KiB": the leading number times the unit of the last word;
// none for another unit.
std::optional<uint64_t> ParseVirshMemory(string_span trimmedLine);

// The block-device targets that count: those beginning with "vd".
std::vector<std::string> SelectVirtioTargets(std::vector<std::string> const& lines);

struct GuestDiskSize
{
    // MiB, rounded down; used is the smaller of capacity and allocation.
    uint64_t sizeMB = 0;
    uint64_t usedMB = 0;
};

// The capacity (first line) and allocation (second line) in bytes; none without both lines.
std::optional<GuestDiskSize> ParseVirshBlockInfo(std::vector<std::string> const& lines);

} // namespace Qorva
