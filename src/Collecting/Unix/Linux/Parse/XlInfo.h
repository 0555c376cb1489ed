// XlInfo: reads the output of "xl info" (run with sudo by CheckXenServer, the first step of the
// CPU inventory) and derives the Xen host's CPU records, thread count and memory from it. Any
// key line with a ':' makes the host a Xen host, whether or not its number reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct XlInfoListing
{
    // Some line carried one of the five keys and a ':'.
    bool isXenHost = false;
    // Values not found, or not read, stay 0; a key on several lines keeps its last value.
    uint32_t nrCpus = 0;
    uint32_t coresPerSocket = 0;
    uint32_t threadsPerCore = 0;
    uint32_t cpuMhz = 0;
    // MB.
    uint64_t totalMemory = 0;
};

XlInfoListing ParseXlInfo(std::vector<std::string> const& lines);

struct XenCpuLayout
{
    // nr_cpus, divided by cores per socket and then threads per core where those are above 0.
    uint32_t sockets = 0;
    uint32_t coresPerSocket = 0;
    double speedGhz = 0.0;
    // The custom value "NumCpuThreads" and the poll's CPU count.
    uint32_t cpuThreads = 0;
    uint64_t totalMemoryMB = 0;
    double physicalMemoryKB = 0.0;
};

XenCpuLayout DeriveXenCpuLayout(XlInfoListing const& listing);

} // namespace Qorva
