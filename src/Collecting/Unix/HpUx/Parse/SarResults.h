// SarResults: the results file of the HP-UX sampling loop, read at every poll with
// "outfile=T.results; cat $outfile": one line per disk of sar's disk report (the device and
// seven figures: %busy, avque, r/s, w/s, blks/s, avwait, avserv), then "cpu", then the idle
// percentage of sar's CPU report, then "done", then the number of the loop's pass (or, for a pass
// whose sar failed, "failed" and its error line in place of the figures). Before the
// loop's first pass the file does not exist and cat complains ("cat: ..."). Also the figures a
// disk line and the idle line give.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct SarDiskLine
{
    std::string device;
    // N1 to N7.
    std::array<double, 7> figures{};
};

enum class SarNoteKind
{
    // Error "Unexpected sar output: {0,s}" with the line.
    UnexpectedDiskLine,
    // Error "Unexpected CPU script format: {0,s}" with the line.
    UnexpectedCpuLine,
};

struct SarNote
{
    SarNoteKind kind;
    std::string line;
};

struct SarResults
{
    // One line per device, the first the read held: sar's "Average" block repeats each disk.
    std::vector<SarDiskLine> disks;
    bool idleKnown = false;
    double idle = 0;
    std::vector<SarNote> notes;
    // The first word of each unexpected disk line: that disk's figures did not read.
    std::vector<std::string> unreadDevices;
    // The reading reached the "cpu" line: every disk sar reported was listed before it.
    bool disksComplete = false;
    // The number of the loop's pass that wrote the file, on the line after "done"; 0 without one.
    uint64_t pass = 0;
    // The pass's sar failed: the file holds "failed", sar's first error line (empty when it
    // wrote none), "done" and the number; no figure.
    bool sarFailed = false;
    std::string sarError;
};

// Reading stops at a line beginning "cat:" and after the line that follows "cpu" (its idle
// figure, "%lf" in the C locale). Other lines are "%127s" and seven "%lf": fewer, or a figure
// that is negative or not finite, is an unexpected disk line. A file cut short before "cpu"
// leaves the idle unknown.
SarResults ParseSarResults(std::vector<std::string> const& lines);

struct SarDiskFigures
{
    double readIops = 0;
    double writeIops = 0;
    double readBlocksPerSecond = 0;
    double writeBlocksPerSecond = 0;
    double readLatency = 0;
    // Blocks per I/O.
    double readSize = 0;
    double writeLatency = 0;
    double writeSize = 0;
    double queueDepth = 0;
};

// All zero unless blks/s (N5) and r/s + w/s (N3 + N4) are above 0; then r/s and w/s, blks/s
// shared in their proportion, avserv (N7) as the latency of each direction with I/Os, and
// avque (N2) as the queue depth.
SarDiskFigures ComputeSarDiskFigures(SarDiskLine const& line);

// 100 - idle when idle is below 100, else 0.
double SarCpuBusy(double idle);

} // namespace Qorva
