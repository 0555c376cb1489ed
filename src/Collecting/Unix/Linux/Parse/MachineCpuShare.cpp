// MachineCpuShare: CPU share, saturated cores and page faults between two machine samples.
#include "Collecting/Unix/Linux/Parse/MachineCpuShare.h"

#include <algorithm>
#include <limits>

namespace Qorva {

uint64_t IdleJiffiesDelta(uint64_t previous, uint64_t current)
{
    constexpr uint64_t Largest32BitStart = 4294967294ULL;
    // A counter going from 4294967290 to 10 is masked to a difference of 16, the 6 steps up to
    // 2^32 plus 10.
    if (current >= previous || previous > Largest32BitStart)
        return current - previous;
    return (current - previous) & 0xFFFFFFFFULL;
}

std::optional<double> BusyPercent(CpuJiffies const& previous, CpuJiffies const& current)
{
    auto absent = [](CpuJiffies const& cpu) { return cpu.totalJiffies == 0 && cpu.idleJiffies == 0; };
    // Requiring the total to have grown keeps the divisor above zero and the unsigned difference
    // from wrapping.
    if (absent(previous) || absent(current) || current.totalJiffies <= previous.totalJiffies)
        return std::nullopt;
    double const total = static_cast<double>(current.totalJiffies - previous.totalJiffies);
    double const idle = static_cast<double>(IdleJiffiesDelta(previous.idleJiffies, current.idleJiffies));
    // A total up by 400 with idle up by 40 gives 100 - 10 = 90, which just counts as saturated.
    return 100.0 - idle / total * 100.0;
}

int32_t SaturationLimit(size_t cpuRecords, int32_t coresOfFirstRecord)
{
    if (cpuRecords == 0)
        return 1;
    // Multiplied in floating point so that a large product cannot overflow before it is clamped to
    // the int32_t range; a zero or negative core count falls to 1.
    long double const product = static_cast<long double>(cpuRecords) * coresOfFirstRecord;
    if (product < 1)
        return 1;
    return product > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                          : static_cast<int32_t>(product);
}

MachineCpuShare ComputeMachineCpuShare(MachineCounterSample const& previous, MachineCounterSample const& current,
                                       int32_t saturationLimit)
{
    MachineCpuShare share;
    // Cores are paired by index, so those that only the longer sample has are left out.
    size_t const common = std::min(previous.cores.size(), current.cores.size());
    for (size_t i = 0; i < common; ++i) {
        std::optional<double> busy = BusyPercent(previous.cores[i], current.cores[i]);
        // A core without a share is skipped, not counted as idle or busy.
        if (busy && *busy >= SaturatedBusyPercent)
            ++share.saturatedCores;
    }
    if (share.saturatedCores > saturationLimit)
        share.saturatedCores = saturationLimit;
    // Taken from the all-CPU counters alone, so the saturated count above stands even when this
    // gives no share.
    std::optional<double> const busy = BusyPercent(previous.all, current.all);
    share.measured = busy.has_value();
    share.cpu = busy.value_or(0.0);
    return share;
}

uint32_t MajorFaultsPerSecond(uint64_t previous, uint64_t current, double seconds)
{
    // Written as a negation so that a NaN window is refused as well.
    if (current <= previous || !(seconds > 0.0))
        return 0;
    // 25 faults over 10 seconds give 2, the fraction being dropped. The clamp comes before the
    // cast, because converting a double outside the uint32_t range is undefined.
    double const perSecond = static_cast<double>(current - previous) / seconds;
    return perSecond >= static_cast<double>(std::numeric_limits<uint32_t>::max())
               ? std::numeric_limits<uint32_t>::max()
               : static_cast<uint32_t>(perSecond);
}

} // namespace Qorva
