// ProcCpuinfo: reads "/proc/cpuinfo" for the CPU inventory of a Linux host (GetCpuInfo): the
// processor entries, the model text, the distinct physical ids, the cores per socket and the
// "cpu MHz" figure, and derives from them the sockets, cores per socket and clock speed that
// become the machine's Cpu records. The back-end reads the file, calls these, and logs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Strings/string_span.h"

namespace Qorva {

// The position just after the first ':' at or after the end of the key when the line begins
// with the key (exact, case-sensitive) and that position is still inside the line; else -1.
int ParseProperty(string_span line, string_span key);

// What the lines of the file said, in the order the keys are tested on each line: "processor",
// "model name", "physical id", "cpu cores", "cpu MHz" (the first key a line carries wins).
struct CpuinfoListing
{
    uint32_t processors = 0;
    // The first non-empty "model name" value, trimmed.
    std::string description;
    // Every "physical id" value as the line had it (untrimmed), one per line, for the log.
    std::vector<std::string> physicalIdLines;
    // The distinct physical id texts.
    size_t distinctPhysicalIds = 0;
    // The first "cpu cores" value that read as a number other than 0.
    uint32_t coresPerSocket = 0;
    // The last "cpu MHz" value that read, divided by 1000.
    double speedGhz = 0.0;
};

CpuinfoListing ParseCpuinfo(std::vector<std::string> const& lines);

// The figure in front of the first "GHz" of a model text ("... @ 2.80GHz" gives 2.8): the run
// of digits and points right before it, read in the C locale; 0 when there is none.
double ParseGhzFromDescription(string_span description);

// The socket layout the Cpu records are made from.
struct CpuTopology
{
    // No model text or no sockets: no records, and no guest search either.
    bool formatError = false;
    // The model text held no usable GHz figure; the speed is the "cpu MHz" one.
    bool clockSpeedUnparsed = false;
    // No physical ids and more cores per socket than processor entries: one socket of one core.
    bool coresExceedProcessors = false;
    uint32_t sockets = 0;
    uint32_t coresPerSocket = 0;
    double speedGhz = 0.0;
};

CpuTopology DeriveCpuTopology(CpuinfoListing const& listing);

} // namespace Qorva
