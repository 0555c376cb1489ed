// ProcessSections: the process inventory of a Linux host (GetRunningProcesses). Stage 1 lists
// the numeric entries of /proc, which BatchProcessIds joins into script arguments; stage 2 runs
// one script per batch that prints, per process, "PROCSTAT" and the stat line, "PROCIO" and the
// io lines, "PROCSTATM" and the statm line, then "DONE". A stat file that spans lines (a name with
// line feeds) goes out with StatContinuation before each line after its first.
// ProcessSectionReader turns that output into one row per process. Also the answers of "getconf
// PAGESIZE" and the Oracle count from the listing of "ps -ef".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/ProcPidFiles.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

// The ids per stage-2 script.
constexpr size_t ProcessBatchSize = 500;

// Leads each line of a stat file after its first. No marker and no stat line begins with it.
constexpr char StatContinuation = ' ';

// Each id followed by one blank, except that the 500th id of a batch ends it without one; the
// last, shorter batch keeps its trailing blank.
std::vector<std::string> BatchProcessIds(std::vector<std::string> const& ids);

// The stage-2 script for one batch. Each file is copied by the shell's own read and printf, so a
// batch of 500 processes starts no program (three cats a process were several minutes on a
// busy host); the output is byte for byte what "cat" of each file gives, but for the continuation
// lines of a stat file that spans lines. A process that ends between the readability test and the
// read leaves its section without lines (the shell's message is dropped), which the reader
// resynchronises on.
std::string ProcessStatsScript(std::string const& batch);

// One process as its section of the output described it.
struct ProcessRow
{
    uint32_t pid = 0;
    std::string name;
    uint64_t pageFaults = 0;
    // utime + stime, clock ticks.
    uint64_t cpuTime = 0;
    // Resident bytes.
    uint64_t memory = 0;
    uint64_t readBytes = 0;
    uint64_t writeBytes = 0;
};

struct ProcessSectionProblem
{
    enum class Kind
    {
        // "Unexpected format of /proc/[pid]/stat: {0,s}"
        BadStat,
        // "Unexpected format of line /proc/[pid]/statm: {0,s}"
        BadStatm,
    };
    Kind kind;
    std::string line;
};

// The section state machine. Its state carries over from one batch's output to the next, so
// one reader reads every batch of a call. A "DONE" makes a row only while waiting between
// sections; the collected values are cleared after every "DONE", so a process never carries
// the name or counters of the one before it. A stat line is parsed with its continuation lines
// joined to it by line feeds, once the next other line comes.
class ProcessSectionReader
{
public:
    explicit ProcessSectionReader(uint64_t pageSize);

    void AddLine(string_span line);

    std::vector<ProcessRow> const& Rows() const { return _rows; }
    std::vector<ProcessRow> TakeRows() { return std::move(_rows); }
    std::vector<ProcessSectionProblem> const& Problems() const { return _problems; }

private:
    enum class State
    {
        Waiting,
        InStat,
        InIo,
        InStatm,
        Resync,
        AfterDone,
        // A stat line read, its continuation lines may follow.
        StatRead,
    };
    enum class Marker
    {
        Stat,
        Io,
        Statm,
        Done,
        MissingFile,
        Other,
    };

    static Marker MarkerOf(string_span line);
    void Collect(State state, string_span line);
    void Clear();

    uint64_t _pageSize;
    State _state = State::Waiting;
    PidStatFields _stat;
    std::string _statText;
    uint64_t _memory = 0;
    uint64_t _readBytes = 0;
    uint64_t _writeBytes = 0;
    std::vector<ProcessRow> _rows;
    std::vector<ProcessSectionProblem> _problems;
};

// The first line's number; none without a line or a number (the caller then uses 4,096).
std::optional<uint32_t> ParsePageSize(std::vector<std::string> const& lines);

// The Oracle instances: the lines that name an instance's process monitor ("_pmon_"), a grep
// for it left out. Counted here rather than by a pipeline on the host, so that the command's
// status is ps's own.
int64_t CountOracleMonitors(std::vector<std::string> const& lines);

} // namespace Qorva
