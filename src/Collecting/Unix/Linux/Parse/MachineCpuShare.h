// MachineCpuShare: the arithmetic of the machine poll of a Linux host (FetchMachinePollInfo)
// from the last poll's sample and this poll's: the all-CPU busy share, the saturated cores and
// the major page faults per second. Counters that did not grow give no share, never a NaN or a
// 100 % busy core from an unsigned difference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "Collecting/Unix/Linux/Parse/ProcStat.h"

namespace Qorva {

// A core at or above this busy share counts as saturated.
constexpr double SaturatedBusyPercent = 90.0;

// The idle difference: the plain difference, except that an idle counter that went down from
// at most 2^32 - 2 is taken to have wrapped as a 32-bit counter (modulo 2^32).
uint64_t IdleJiffiesDelta(uint64_t previous, uint64_t current);

// 100 - idle difference / total difference x 100. None when either sample has both values 0
// (no such CPU in that reading) or the total did not grow (frozen or reset counters).
std::optional<double> BusyPercent(CpuJiffies const& previous, CpuJiffies const& current);

// The most cores that can count as saturated: Cpu records x the cores of the first record, at
// least 1 (also without records).
int32_t SaturationLimit(size_t cpuRecords, int32_t coresOfFirstRecord);

struct MachineCpuShare
{
    // Whether the all-CPU counters give a share: false when they did not grow (frozen, or a
    // host that started again), and then `cpu` is no figure.
    bool measured = false;
    // The all-CPU busy share; 0 when there is none.
    double cpu = 0.0;
    // CPUs at or above 90 % busy, at most the saturation limit.
    int32_t saturatedCores = 0;
};

MachineCpuShare ComputeMachineCpuShare(MachineCounterSample const& previous, MachineCounterSample const& current,
                                       int32_t saturationLimit);

// (current - previous) / the seconds between the two readings, whole faults; 0 when the counter
// did not grow or the window is not positive.
uint32_t MajorFaultsPerSecond(uint64_t previous, uint64_t current, double seconds);

} // namespace Qorva
