// Xentop: the machine poll of a Xen host (FetchMachinePollInfoXen) reads "xentop -b -i 2 | cut
// -c11- | awk '{ print $3, $4, $8 }'": two iterations, each a header "CPU(%) MEM(k) VCPUS" and
// one line per domain with its CPU per cent, memory KB and virtual CPUs. Only the second
// iteration counts (the first has no interval behind it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qorva {

struct XentopReading
{
    enum class Status
    {
        Read,
        // "Failed to get first line of xentop."
        NoFirstLine,
        // "Unexpected xentop output for first line: {0,s}" with firstLine.
        UnexpectedFirstLine,
        // "No domain line in the second iteration of xentop.": the reply was cut short (dom0 is
        // always listed), so its sums are no reading.
        NoSecondIteration,
    };
    Status status = Status::Read;
    std::string firstLine;
    // Sums over the second iteration's domains.
    double cpuPercentSum = 0.0;
    uint64_t memoryKBSum = 0;
    // Each domain adds its whole per cent / 90: 185 per cent is two saturated cores.
    int32_t saturatedCores = 0;
    // Domain lines that did not read as "%lf %llu %u": "Unexpected xentop line format: {0,s}".
    std::vector<std::string> badLines;
};

XentopReading ParseXentop(std::vector<std::string> const& lines);

struct XenMachineShare
{
    double cpu = 0.0;
    uint64_t freeMemoryKB = 0;
};

// The all-domain share of xenCpuCount CPUs held to 0..100 (0 when the count is not above 0),
// and the host's memory (MB) less what the domains hold, the whole memory when they seem to
// hold more.
XenMachineShare ComputeXenMachineShare(XentopReading const& reading, int32_t xenCpuCount, uint64_t xenTotalMemoryMB);

} // namespace Qorva
