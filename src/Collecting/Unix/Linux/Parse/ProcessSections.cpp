// ProcessSections: per-process sections of the stage-2 scripts.
#include "Collecting/Unix/Linux/Parse/ProcessSections.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

#include <string>

namespace Qorva {

namespace {

// "echo MARKER" and the file's lines as they are, when the file can be read.
std::string CopySection(char const* file, char const* marker)
{
    // The $p is left for the script's own loop variable to fill in.
    std::string const path = std::string("/proc/$p/") + file;
    // The empty IFS keeps outer blanks and -r keeps backslashes, so lines come out unchanged. The
    // error redirection stands before the input one because the shell applies them left to right;
    // a failed open is then silent too.
    return std::string("if [ -r ") + path + " ]; then echo " + marker +
           "; while IFS= read -r qorva_line; do printf '%s\\n' \"$qorva_line\"; done 2>/dev/null <" + path +
           "; fi; ";
}

// The stat file is one line unless the process put line feeds in its name: the lines after the
// first go out behind StatContinuation, so that none of them can pass for a marker or, empty,
// be dropped by a remote shell.
std::string CopyStatSection()
{
    // qorva_more is empty for the first line and holds the continuation character from then on. It
    // is reset for each process, because one shell runs the whole batch.
    return std::string("if [ -r /proc/$p/stat ]; then echo PROCSTAT; qorva_more=; while IFS= read -r qorva_line; do "
                       "printf '%s%s\\n' \"$qorva_more\" \"$qorva_line\"; qorva_more='") +
           StatContinuation + "'; done 2>/dev/null </proc/$p/stat; fi; ";
}

} // namespace

// The order of the sections matters: io has no fixed end, and ProcessSectionReader drops a process
// whose "DONE" arrives while it is still in io. The statm marker has to come between them.
std::string ProcessStatsScript(std::string const& batch)
{
    return "for p in " + batch + "; do " + CopyStatSection() + CopySection("io", "PROCIO") +
           CopySection("statm", "PROCSTATM") + "echo DONE; done";
}

std::vector<std::string> BatchProcessIds(std::vector<std::string> const& ids)
{
    std::vector<std::string> batches;
    std::string batch;
    size_t inBatch = 0;
    for (std::string const& id : ids) {
        batch += id;
        if (++inBatch == ProcessBatchSize) {
            batches.push_back(std::move(batch));
            // A moved-from string has unspecified contents, so it is cleared before the next id is
            // appended.
            batch.clear();
            inBatch = 0;
        } else {
            batch += ' ';
        }
    }
    // 1,200 ids give batches of 500, 500 and 200; 1,000 ids leave nothing over, and no ids give no
    // batch.
    if (inBatch > 0)
        batches.push_back(std::move(batch));
    return batches;
}

ProcessSectionReader::ProcessSectionReader(uint64_t pageSize) : _pageSize(pageSize)
{
    _rows.reserve(1024);
}

// The markers must be the whole line, while the missing-file message may stand anywhere in it.
ProcessSectionReader::Marker ProcessSectionReader::MarkerOf(string_span line)
{
    if (line == string_span("PROCSTAT"))
        return Marker::Stat;
    if (line == string_span("PROCIO"))
        return Marker::Io;
    if (line == string_span("PROCSTATM"))
        return Marker::Statm;
    if (line == string_span("DONE"))
        return Marker::Done;
    if (line.contains("No such file or directory"))
        return Marker::MissingFile;
    return Marker::Other;
}

// Resets the values of one process only; rows and problems go on gathering over all batches.
void ProcessSectionReader::Clear()
{
    _stat = PidStatFields();
    _memory = 0;
    _readBytes = 0;
    _writeBytes = 0;
}

// The state is passed in because the stat text is parsed when _state is already StatRead.
void ProcessSectionReader::Collect(State state, string_span line)
{
    if (state == State::InStat) {
        // A bad stat text is reported but does not stop the process: it can still end in a row,
        // with the values read before the failure.
        if (!ParsePidProcStat(line, _stat))
            _problems.push_back({ProcessSectionProblem::Kind::BadStat, line.std_str()});
    } else if (state == State::InIo) {
        ParseProcPidIo(line, _readBytes, _writeBytes);
    } else if (state == State::InStatm) {
        std::optional<uint64_t> memory = ParseProcPidStatm(line, _pageSize);
        if (!memory)
            _problems.push_back({ProcessSectionProblem::Kind::BadStatm, line.std_str()});
        _memory = memory.value_or(0);
    }
}

void ProcessSectionReader::AddLine(string_span line)
{
    // A held stat line is settled first. A continuation line is joined to it; any other line
    // triggers the parse and then goes through the switch as in Waiting, so the marker that ended
    // the stat text is not lost.
    if (_state == State::StatRead) {
        if (!line.empty() && line[0] == StatContinuation) {
            _statText += '\n';
            _statText.append(line.begin() + 1, line.end());
            return;
        }
        Collect(State::InStat, _statText);
        _state = State::Waiting;
    }
    Marker const marker = MarkerOf(line);
    switch (_state) {
    case State::Waiting:
        if (marker == Marker::Stat)
            _state = State::InStat;
        else if (marker == Marker::Io)
            _state = State::InIo;
        else if (marker == Marker::Statm)
            _state = State::InStatm;
        else if (marker == Marker::Done) {
            // A section that was not printed, such as an unreadable io file, leaves its values at
            // 0 in the row.
            _rows.push_back({_stat.pid, _stat.name, _stat.pageFaults, _stat.userTime + _stat.systemTime, _memory,
                             _readBytes, _writeBytes});
            Clear();
            _state = State::AfterDone;
        }
        break;
    case State::InStat:
    case State::InIo:
    case State::InStatm:
        // "DONE" inside a section means that the process was cut short: its values are discarded
        // and no row is made.
        if (marker == Marker::Done) {
            Clear();
            _state = State::AfterDone;
        } else if (marker == Marker::MissingFile) {
            // Only this section is given up; values from earlier sections stay for the row.
            _state = State::Waiting;
        } else if (marker == Marker::Statm && _state == State::InIo) {
            _state = State::InStatm;
        } else if (marker != Marker::Other) {
            // A marker where a file's line should be: the section is out of step until "DONE".
            _state = State::Resync;
        } else if (_state == State::InStat) {
            // Read once its continuation lines, if any, have come.
            _statText = line.std_str();
            _state = State::StatRead;
        } else {
            Collect(_state, line);
            // A statm section is a single line and ends here, while io goes on until a marker
            // comes.
            if (_state != State::InIo)
                _state = State::Waiting;
        }
        break;
    case State::Resync:
        if (marker == Marker::Done) {
            Clear();
            _state = State::Waiting;
        }
        break;
    case State::AfterDone:
        // Only a stat marker opens the next process, so one without a readable stat file is passed
        // over here, its "DONE" included.
        if (marker == Marker::Stat)
            _state = State::InStat;
        break;
    // Not reached, since the block above the switch has already returned or moved on to Waiting.
    case State::StatRead: break;
    }
}

std::optional<uint32_t> ParsePageSize(std::vector<std::string> const& lines)
{
    uint32_t size = 0;
    if (lines.empty() || !ScanCursor(lines[0]).Unsigned32(size))
        return std::nullopt;
    return size;
}

// "ora_pmon_db1" counts as one instance, while "grep _pmon_" holds both words and is passed over.
int64_t CountOracleMonitors(std::vector<std::string> const& lines)
{
    int64_t count = 0;
    for (std::string const& line : lines)
        if (line.find("_pmon_") != std::string::npos && line.find("grep") == std::string::npos)
            ++count;
    return count;
}

} // namespace Qorva
