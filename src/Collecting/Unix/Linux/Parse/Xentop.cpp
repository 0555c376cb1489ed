// Xentop: the Xen host's machine sample.
#include "Collecting/Unix/Linux/Parse/Xentop.h"

#include <cmath>

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

namespace {

// Serves twice: the first line must begin with it, and its next appearance marks where the second
// iteration starts.
constexpr const char* Header = "CPU(%) MEM(k) VCPUS";

// A domain's whole per cent over 90, kept in range for garbage figures.
int32_t SaturatedCoresOf(double percent)
{
    // The negated comparison also sends a NaN to 0, which a plain "< 90.0" would let through to
    // the cast.
    if (!(percent >= 90.0))
        return 0;
    // The fraction is dropped before dividing, so 179.9 gives 179 / 90 and then 1, while 185 gives
    // 2.
    double const cores = std::trunc(percent) / 90.0;
    // Casting a double outside the int32_t range is undefined, so the limit is tested first.
    return cores >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(cores);
}

} // namespace

XentopReading ParseXentop(std::vector<std::string> const& lines)
{
    XentopReading reading;
    if (lines.empty()) {
        reading.status = XentopReading::Status::NoFirstLine;
        return reading;
    }
    if (!string_span(lines[0]).starts_with(Header)) {
        reading.status = XentopReading::Status::UnexpectedFirstLine;
        reading.firstLine = lines[0];
        return reading;
    }
    size_t i = 1;
    while (i < lines.size() && !string_span(lines[i]).starts_with(Header))
        ++i;
    bool anyDomain = false;
    for (++i; i < lines.size(); ++i) {
        ScanCursor columns(lines[i]);
        double percent = 0.0;
        uint64_t memory = 0;
        uint32_t vcpus = 0;
        // All three columns must read before anything is summed, so a half-read line adds nothing.
        // The vcpus value serves only as a format check.
        if (!columns.FiniteDouble(percent) || !columns.Unsigned64(memory) || !columns.Unsigned32(vcpus)) {
            reading.badLines.push_back(lines[i]);
            continue;
        }
        reading.cpuPercentSum += percent;
        int32_t const cores = SaturatedCoresOf(percent);
        // Tests the room left before adding, because signed overflow is undefined; neither operand
        // can be negative.
        reading.saturatedCores = cores > 2147483647 - reading.saturatedCores ? 2147483647 : reading.saturatedCores + cores;
        reading.memoryKBSum += memory;
        anyDomain = true;
    }
    // Unreadable lines do not count as domains: a second iteration made only of them still ends
    // here, with badLines filled.
    if (!anyDomain)
        reading.status = XentopReading::Status::NoSecondIteration;
    return reading;
}

XenMachineShare ComputeXenMachineShare(XentopReading const& reading, int32_t xenCpuCount, uint64_t xenTotalMemoryMB)
{
    XenMachineShare share;
    if (xenCpuCount > 0) {
        // The sum counts one CPU as 100, so 400 over 8 CPUs is a share of 50.
        share.cpu = reading.cpuPercentSum / xenCpuCount;
        if (share.cpu < 0.0)
            share.cpu = 0.0;
        if (share.cpu > 100.0)
            share.cpu = 100.0;
    }
    uint64_t const totalKB = xenTotalMemoryMB * 1024;
    // The subtraction is unsigned and would wrap to a huge figure if the domains' sum were the
    // larger.
    share.freeMemoryKB = reading.memoryKBSum > totalKB ? totalKB : totalKB - reading.memoryKBSum;
    return share;
}

} // namespace Qorva
